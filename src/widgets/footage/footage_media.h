#pragma once
// Small helpers of the footage browser: what the camera metadata says about
// a footage file, thumbnails handed over as frames, and the two duration
// texts of the tiles.

#include <QImage>
#include <QString>
#include <QtGlobal>
#include <memory>

struct AVFrame;

namespace atelier {

// A parsed video whose metadata offers the long-video features (auto-tracking).
bool SupportsAutoTracking(const QString& path);
// The video's duration in ms; 0 for photos and files that do not parse.
qint64 VideoDurationMs(const QString& path);
// Whether the metadata of an existing file says video (false when unparsed).
bool IsVideoFootage(const QString& path);

// A copy of an RGBA frame's pixels (null image for a null frame).
QImage ImageFromFrame(const std::shared_ptr<AVFrame>& frame);

// "mm:ss", or "hh:mm:ss" from one hour on (whole seconds, truncated).
QString FootageDurationText(qint64 ms);
// "mm:ss" with minutes unbounded; under one second shows "00:01".
QString ClipDurationText(qint64 ms);

}  // namespace atelier
