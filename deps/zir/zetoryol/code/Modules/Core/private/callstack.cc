//------------------------------------------------------------------------------
//  callstack.cc
//------------------------------------------------------------------------------
#include "Core/private/callstack.h"
#include <execinfo.h>
#include <cstdlib>

namespace Oryol {
namespace _priv {

void
OryolStackWalker::OnOutput(const char* text) {
    if (this->end <= this->pos) {
        return;
    }
    char* last = this->end - 1;
    if (this->pos < last) {
        while (*text && (this->pos < last)) {
            *this->pos++ = *text++;
        }
        if (this->pos == last) {
            this->pos--;
        }
    }
    *this->pos = 0;
}

void
OryolStackWalker::ShowCallstack() {
    void* frames[64];
    int num = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, num);
    if (!symbols) {
        this->OnOutput("(no call stack)\n");
        return;
    }
    // skip the walker itself
    for (int i = 1; i < num; i++) {
        this->OnOutput(symbols[i]);
        this->OnOutput("\n");
    }
    std::free(symbols);
}

} // namespace _priv
} // namespace Oryol
