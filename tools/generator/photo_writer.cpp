/*
 * Turns a BGR picture into a JPEG that carries Exif and XMP, and puts it on disk. The picture is
 * first compressed into memory; Exiv2 then opens those bytes as an in-memory image, rewrites them
 * with the tags, and the result is read back and written to the path in one go. The output file is
 * opened last, so a failure in encoding or tagging leaves a file already at that path untouched.
 */
#include "generator/photo_writer.h"

#include <fstream>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

namespace korv {

bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<uint8_t>* out) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return false;
  tjhandle handle = tjInitCompress();
  if (!handle) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The pitch of 0 passed below tells TurboJPEG that rows follow each other without gaps, cols * 3
  // bytes each. A view into a larger picture has gaps, so it is copied into a packed one first.
  const cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
  const int rc = tjCompress2(handle, packed.data, packed.cols, 0, packed.rows, TJPF_BGR, &jpeg, &size, TJSAMP_420,
                             quality, TJFLAG_ACCURATEDCT);
  if (rc == 0) out->assign(jpeg, jpeg + size);
  // TurboJPEG allocated this buffer itself, because it was given a null pointer, so it has to be
  // released with tjFree, after the copy and also when compression failed.
  tjFree(jpeg);
  tjDestroy(handle);
  return rc == 0;
}

bool WritePhotoFile(const std::string& path, const PhotoSpec& spec, std::string* error) {
  std::vector<uint8_t> jpeg;
  if (!EncodeJpeg(spec.picture, 92, &jpeg)) {
    *error = "JPEG encoding failed";
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Korvani";
    exif["Exif.Image.Model"] = spec.model_tag.empty() ? spec.camera_model : spec.model_tag;
    // The integer type picks the Exif type: uint16_t makes a SHORT here, uint32_t a LONG for the
    // dimensions below.
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(spec.orientation);
    exif["Exif.Image.Software"] = "korv_generate";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(spec.picture.cols);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(spec.picture.rows);
    if (!spec.maker_note.empty()) {
      Exiv2::DataValue note(spec.maker_note.data(), static_cast<long>(spec.maker_note.size()), Exiv2::invalidByteOrder,
                            Exiv2::undefined);
      exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    }
    if (!spec.tag_927c.empty()) {
      Exiv2::DataValue text(reinterpret_cast<const Exiv2::byte*>(spec.tag_927c.data()),
                            static_cast<long>(spec.tag_927c.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
      exif.add(Exiv2::ExifKey("Exif.Image.0x927c"), &text);
    }
    Exiv2::XmpData xmp;
    xmp["Xmp.xmp.CreatorTool"] = "korv_generate";
    if (spec.equirectangular) {
      xmp["Xmp.GPano.ProjectionType"] = "equirectangular";
      xmp["Xmp.GPano.UsePanoramaViewer"] = "True";
      xmp["Xmp.GPano.FullPanoWidthPixels"] = std::to_string(spec.picture.cols);
      xmp["Xmp.GPano.FullPanoHeightPixels"] = std::to_string(spec.picture.rows);
      xmp["Xmp.GPano.CroppedAreaImageWidthPixels"] = std::to_string(spec.picture.cols);
      xmp["Xmp.GPano.CroppedAreaImageHeightPixels"] = std::to_string(spec.picture.rows);
      xmp["Xmp.GPano.CroppedAreaLeftPixels"] = "0";
      xmp["Xmp.GPano.CroppedAreaTopPixels"] = "0";
    } else {
      xmp["Xmp.tiff.Make"] = "Korvani";
      xmp["Xmp.tiff.Model"] = spec.camera_model;
    }
    image->setExifData(exif);
    image->setXmpData(xmp);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // writeMetadata leaves the rewritten JPEG in the image's memory stream; without going back to
    // the start, the read would begin wherever writing ended.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
    bytes.assign(buf.pData_, buf.pData_ + buf.size_);
  } catch (const std::exception& e) {
    *error = std::string("Exif/XMP writing failed: ") + e.what();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace korv
