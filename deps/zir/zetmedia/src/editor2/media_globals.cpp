/*
 * Constructs the image clip decoding pool during static initialisation of the program.
 */
#include "editor2/media_globals.h"

#include "jobweaver/JobWeaver.h"

namespace kor {

knife::JobWeaver* const GlobalImageClipReaderWeaver = new knife::JobWeaver(8, "GlobalImageClipReader");

}  // namespace kor
