#pragma once

// Objects of the media library made once at program start and never
// destroyed.

namespace knife {
class JobWeaver;
}

namespace kor {

// Runs the decoding jobs of the previewer's image clips: at most 8
// workers, named "GlobalImageClipReader".
extern knife::JobWeaver* const GlobalImageClipReaderWeaver;

}  // namespace kor
