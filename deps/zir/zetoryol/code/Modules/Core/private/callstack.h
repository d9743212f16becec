#pragma once
//------------------------------------------------------------------------------
//  Core/private/callstack.h
//  Call-stack text of the calling thread (glibc backtrace on Linux).
//------------------------------------------------------------------------------

namespace Oryol {
namespace _priv {

/// Collects the text lines of a stack walk into a caller-given buffer.
/// The buffer always holds a terminated text; once it is full, later
/// output is dropped.
class OryolStackWalker {
public:
    OryolStackWalker(char* buf, int bufSize) : pos(buf), end(buf + bufSize) {}
    /// walks the current thread's stack, symbol names only
    void ShowCallstack();
    /// receives one piece of text
    void OnOutput(const char* text);
private:
    char* pos;
    char* end;
};

} // namespace _priv
} // namespace Oryol
