/*
 * Turns OpenCV array proxies into device images for the blenders. Inputs become a list of UMats,
 * while an output plane is resolved in the constructor to a device or a host image. The blend
 * writes through plane(), and finish() must follow, or a host image keeps its old pixels.
 */
#include "ZidaDuzuvuvaViv/Opencl/private/DeviceArrays.h"

namespace kor {
namespace ocl_device {

bool toDeviceList(cv::InputArray in, std::vector<cv::UMat>& out) {
  out.clear();
  switch (in.kind()) {
    case cv::_InputArray::UMAT:
      out.push_back(in.getUMat());
      return true;
    case cv::_InputArray::MAT: {
      out.emplace_back();
      in.getMat().copyTo(out.back());
      return true;
    }
    case cv::_InputArray::STD_VECTOR_UMAT:
      in.getUMatVector(out);
      return true;
    case cv::_InputArray::STD_VECTOR_MAT: {
      std::vector<cv::Mat> host;
      in.getMatVector(host);
      out.resize(host.size());
      for (size_t i = 0; i < host.size(); ++i) host[i].copyTo(out[i]);
      return true;
    }
    default:
      return false;
  }
}

bool PlaneOutput::isList(cv::OutputArray out) {
  return out.kind() == cv::_InputArray::STD_VECTOR_UMAT || out.kind() == cv::_InputArray::STD_VECTOR_MAT;
}

PlaneOutput::PlaneOutput(cv::OutputArray out, int index) {
  switch (out.kind()) {
    case cv::_InputArray::UMAT:
      device_ = &out.getUMatRef();
      break;
    case cv::_InputArray::MAT:
      host_ = &out.getMatRef();
      break;
    case cv::_InputArray::STD_VECTOR_UMAT:
      // An index outside the list leaves both pointers null, so ok() is false.
      if (index >= 0 && static_cast<size_t>(index) < out.total()) device_ = &out.getUMatRef(index);
      break;
    case cv::_InputArray::STD_VECTOR_MAT:
      if (index >= 0 && static_cast<size_t>(index) < out.total()) host_ = &out.getMatRef(index);
      break;
    default:
      break;
  }
  // Pixels the blend does not write must survive the copy back, so the device copy starts from the
  // host plane's contents.
  if (host_) host_->copyTo(copy_);
  ok_ = device_ || host_;
}

int PlaneOutput::finish(int status) {
  if (status == 0 && host_) copy_.copyTo(*host_);
  return status;
}

}  // namespace ocl_device
}  // namespace kor
