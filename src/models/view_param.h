#pragma once

// How the flat view of a wide-angle camera file is framed: field-of-view
// and distance limits, and per view type the field of view and distance.
// The values come from <program folder>/data/view_param.json, with built-in
// classes for the known lenses as fallback.
//
//   auto params = JsonViewParamFactory::Instance().Create(true, lens_type == 34, resolution, fps);
//   if (auto* wide = params->AsWideAngle()) fov = wide->GetFov(0, 0);

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

struct Resolution {
  int32_t width = 0;
  int32_t height = 0;
};

class WideAngleViewParam;

class ViewParam {
 public:
  virtual ~ViewParam() = default;
  virtual double GetDefaultDistance() const { return 0.6; }
  virtual double GetMaxFov() const { return 120.0; }
  virtual double GetMinFov() const { return 20.0; }
  virtual double GetMaxDistance() const { return 1.0; }
  virtual double GetMinDistance() const { return 0.0; }
  virtual WideAngleViewParam* AsWideAngle() { return nullptr; }
  virtual void* AsOther() { return nullptr; }
};

class WideAngleViewParam : public ViewParam {
 public:
  WideAngleViewParam(int32_t aspect_width, int32_t aspect_height)
      : aspect_width_(aspect_width), aspect_height_(aspect_height) {}
  WideAngleViewParam* AsWideAngle() override { return this; }
  // The view type's field across (height over width), in degrees.
  virtual double GetCrossFov(int view_type, int sub_index);
  // The view type's field of view, in degrees (it stays the current one).
  virtual double GetFov(int view_type, int sub_index);
  // 1 for view types 0 and 1, 0 for 2 and 3, 0.6 for others.
  virtual double GetDistance(int view_type) const;

 protected:
  // Makes the view type's field of view the current one (unknown: kept).
  virtual void ApplyViewType(int view_type, int sub_index) = 0;
  int32_t aspect_width_;
  int32_t aspect_height_;
  double fov_ = 56.0;
};

// The built-in lenses: fields of view of view types 0 to 3.
class FixedViewParam : public WideAngleViewParam {
 public:
  FixedViewParam(int32_t aspect_width, int32_t aspect_height, double fov0, double fov1, double fov2, double fov3)
      : WideAngleViewParam(aspect_width, aspect_height), fovs_{fov0, fov1, fov2, fov3} {}

 protected:
  void ApplyViewType(int view_type, int sub_index) override;

 private:
  double fovs_[4];
};

class ViewParam283_16_9 : public FixedViewParam {
 public:
  ViewParam283_16_9() : FixedViewParam(16, 9, 60, 54, 100, 90) {}
};
class ViewParam577_4_3 : public FixedViewParam {
 public:
  ViewParam577_4_3() : FixedViewParam(4, 3, 52, 46, 92, 82) {}
};
class ViewParam577_16_9 : public FixedViewParam {
 public:
  ViewParam577_16_9() : FixedViewParam(16, 9, 55, 51, 82, 70) {}
};
class ViewParam577_27K : public FixedViewParam {
 public:
  ViewParam577_27K() : FixedViewParam(16, 9, 34, 28, 62, 52) {}
};

// One entry of the document: view type -> field of view, or view type ->
// (sub-index -> field of view).
class ViewParamJson : public WideAngleViewParam {
 public:
  ViewParamJson(std::shared_ptr<const nlohmann::json> entry, const Resolution& resolution)
      : WideAngleViewParam(resolution.width, resolution.height), entry_(std::move(entry)) {}

 protected:
  void ApplyViewType(int view_type, int sub_index) override;

 private:
  std::shared_ptr<const nlohmann::json> entry_;
};

class ViewParamFactory {
 public:
  static ViewParamFactory& Instance();
  virtual ~ViewParamFactory() = default;
  // The built-in rule by lens, video flag, size and frame rate.
  virtual std::shared_ptr<ViewParam> Create(bool video, bool lens577, const std::shared_ptr<Resolution>& resolution,
                                            double fps);
  // 2720 x 1530.
  static std::shared_ptr<const Resolution> GetReferenceResolution();
};

class JsonViewParamFactory : public ViewParamFactory {
 public:
  static JsonViewParamFactory& Instance();
  // The document's entry for the file, else a ViewParam577_16_9. Reads the
  // document again on every call.
  std::shared_ptr<ViewParam> Create(bool video, bool lens577, const std::shared_ptr<Resolution>& resolution,
                                    double fps) override;
  // The same from the document's text.
  static std::shared_ptr<ViewParam> CreateFromText(const std::string& text, bool video, bool lens577,
                                                   const Resolution& resolution, double fps);
  // "<width>_<height>_<fps with two decimals>", in the C locale's form.
  static std::string EntryName(const Resolution& resolution, double fps);
  // <program folder>/data/view_param.json
  static std::string DocumentPath();
};
