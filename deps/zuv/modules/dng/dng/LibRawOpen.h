#pragma once

// Opening camera files in LibRaw. Every LibRaw open of the program goes
// through here, past a check of the file's camera names: the system's
// LibRaw (0.20) appends a sensor or format suffix of up to five characters
// to a Hasselblad model name in its 64-byte name buffers, and a crafted
// file with a longer name aborts the whole process (a fortified strcat).
// Such a file is refused before LibRaw sees it, with LibRaw's own
// "unsupported file" answer.
//
//   LibRaw raw;
//   std::string why;
//   if (zuv::OpenLibRawBuffer(raw, bytes, size, &why) != LIBRAW_SUCCESS) ...   // why: the reason

#include <cstddef>
#include <cstdint>
#include <string>

class LibRaw;

namespace zuv {

// Why LibRaw must not be given these bytes; empty when it may. Only TIFF
// structures (a TIFF or DNG file, the Exif block of a JPEG) and CIFF heaps
// (Canon CRW) are looked at.
std::string LibRawRefusal(const uint8_t* data, size_t size);

// LibRaw's open_buffer and open_file past LibRawRefusal. A refused input
// answers LIBRAW_FILE_UNSUPPORTED without touching `raw`; any failure
// leaves its reason in *why.
int OpenLibRawBuffer(LibRaw& raw, const uint8_t* data, size_t size, std::string* why = nullptr);
int OpenLibRawFile(LibRaw& raw, const std::string& path, int64_t bigFileBytes, std::string* why = nullptr);

}  // namespace zuv
