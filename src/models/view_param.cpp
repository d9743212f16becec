/*
 * Chooses the view parameters for a camera file and works out fields of view from them.
 * JsonViewParamFactory reads the document, walks down by lens, kind and entry name, and wraps the
 * entry found in a ViewParamJson; a failure at any step ends in the built-in 577 16:9 class.
 * ViewParamFactory decides from the lens, size and frame rate alone. The wide-angle getters first
 * apply the requested view type to fov_ and then read it, so an unknown type reports the value of
 * an earlier call, or the starting 56.
 */
#include "models/view_param.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include <QCoreApplication>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The member named by a decimal number, or null.
const nlohmann::json* Member(const nlohmann::json& object, int name) {
  // The result points into the given JSON value and is valid only as long as that value lives.
  // Unlike the overload below, it may be of any JSON type.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::to_string(name));
  return it == object.end() ? nullptr : &*it;
}

// Accepts null and returns only members that are objects, so lookups can be chained: the first one
// that fails makes the rest fail as well.
const nlohmann::json* Member(const nlohmann::json* object, const char* name) {
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(name);
  return it == object->end() || !it->is_object() ? nullptr : &*it;
}

}  // namespace

double WideAngleViewParam::GetCrossFov(int view_type, int sub_index) {
  ApplyViewType(view_type, sub_index);
  // A default Resolution has width 0, which would otherwise be a division by zero.
  if (aspect_width_ == 0) return fov_;
  const double half = fov_ * kPi / 360.0;
  // The image plane scales with the tangent of the half angle, not with the angle. For 60 degrees
  // at 16:9, tan 30 is 0.577, times 9/16 is 0.325, which gives about 36 degrees. The product is a
  // double before the division, so the integers are not divided by each other.
  return 2.0 * std::atan(std::tan(half) * aspect_height_ / aspect_width_) * 180.0 / kPi;
}

double WideAngleViewParam::GetFov(int view_type, int sub_index) {
  ApplyViewType(view_type, sub_index);
  return fov_;
}

double WideAngleViewParam::GetDistance(int view_type) const {
  if (view_type == 0 || view_type == 1) return 1.0;
  if (view_type == 2 || view_type == 3) return 0.0;
  return 0.6;
}

void FixedViewParam::ApplyViewType(int view_type, int) {
  if (view_type >= 0 && view_type < 4) fov_ = fovs_[view_type];
}

void ViewParamJson::ApplyViewType(int view_type, int sub_index) {
  if (!entry_) return;
  const nlohmann::json* value = Member(*entry_, view_type);
  if (!value) return;
  // A plain number serves every sub-index, while an object is searched by it. With {"0": 70, "1":
  // 80}, sub-index 1 gives 80 and sub-index 2 keeps the current value.
  if (value->is_number()) {
    fov_ = value->get<double>();
  } else if (value->is_object()) {
    if (const nlohmann::json* sub = Member(*value, sub_index)) fov_ = sub->is_number() ? sub->get<double>() : 0.0;
  }
}

ViewParamFactory& ViewParamFactory::Instance() {
  // The language guarantees that a local static is built once, even when several threads arrive
  // together.
  static ViewParamFactory factory;
  return factory;
}

std::shared_ptr<const Resolution> ViewParamFactory::GetReferenceResolution() {
  static const auto reference = std::make_shared<const Resolution>(Resolution{2720, 1530});
  return reference;
}

std::shared_ptr<ViewParam> ViewParamFactory::Create(bool video, bool lens577,
                                                    const std::shared_ptr<Resolution>& resolution, double fps) {
  const Resolution size = resolution ? *resolution : Resolution{};
  const Resolution& reference = *GetReferenceResolution();
  // This case must come before the 16:9 test below, which 2720 x 1530 would also pass.
  if (video && lens577 && size.width == reference.width && size.height == reference.height &&
      std::fabs(fps - 100.0) < 1.0) {
    return std::make_shared<ViewParam577_27K>();
  }
  if (!video) return std::make_shared<ViewParam>();
  if (!lens577) return std::make_shared<ViewParam283_16_9>();
  // Multiplying across keeps the ratio exact in integers: 3840 x 2160 gives 34560 on both sides. A
  // missing resolution counts as 0 x 0 and passes here too.
  if (16 * size.height == 9 * size.width) return std::make_shared<ViewParam577_16_9>();
  if (3 * size.width == 4 * size.height) return std::make_shared<ViewParam577_4_3>();
  return std::make_shared<ViewParam>();
}

JsonViewParamFactory& JsonViewParamFactory::Instance() {
  static JsonViewParamFactory factory;
  return factory;
}

std::string JsonViewParamFactory::DocumentPath() {
  // Qt can tell the program's folder only once a QCoreApplication exists.
  return QCoreApplication::applicationDirPath().toLocal8Bit().toStdString() + "/data/view_param.json";
}

std::string JsonViewParamFactory::EntryName(const Resolution& resolution, double fps) {
  // "%d_%d_%.2f", whatever locale the process runs in.
  char rate[400];
  // std::to_chars ignores the locale, so the point stays a point. The largest double has 309
  // digits before it, which the buffer holds, and an infinite or undefined rate is written as
  // 0.00.
  const auto written = std::to_chars(rate, rate + sizeof rate, std::isfinite(fps) ? fps : 0.0,
                                     std::chars_format::fixed, 2);
  return std::to_string(resolution.width) + "_" + std::to_string(resolution.height) + "_" +
         std::string(rate, written.ec == std::errc() ? written.ptr : rate);
}

std::shared_ptr<ViewParam> JsonViewParamFactory::CreateFromText(const std::string& text, bool video, bool lens577,
                                                                 const Resolution& resolution, double fps) {
  // With exceptions turned off, bad text gives a discarded value, which is not an object, so the
  // lookups below return null.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json* lens = Member(&document, lens577 ? "wide_angle_577" : "wide_angle_283");
  const nlohmann::json* kind = Member(lens, video ? "video" : "image");
  const nlohmann::json* entry = Member(kind, EntryName(resolution, fps).c_str());
  if (!entry) return std::make_shared<ViewParam577_16_9>();
  // The entry is copied because the pointer leads into the local document, which is gone after the
  // return.
  return std::make_shared<ViewParamJson>(std::make_shared<const nlohmann::json>(*entry), resolution);
}

std::shared_ptr<ViewParam> JsonViewParamFactory::Create(bool video, bool lens577,
                                                        const std::shared_ptr<Resolution>& resolution, double fps) {
  // If the file cannot be opened the text stays empty, which fails to parse and ends in the
  // fallback.
  std::ifstream in(DocumentPath(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CreateFromText(text, video, lens577, resolution ? *resolution : Resolution{}, fps);
}
