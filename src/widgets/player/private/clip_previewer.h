#pragma once
// The previewer of a tracked clip for the player canvas: the clip's track
// sequence from the analysis results, and the clip previewer over it.
#include <memory>

#include "models/source_group.h"

namespace Oryol {
class OryolWidget;
}

namespace atelier {

class PreviewerBase;
class Project;

// Null (with a log line) when the analysis holds no sequence for the
// record's clip: there is nothing to preview then.
std::shared_ptr<PreviewerBase> MakeClipPreviewer(const PreviewFilePath& record, const std::shared_ptr<Project>& project,
                                                 Oryol::OryolWidget* widget);

}  // namespace atelier
