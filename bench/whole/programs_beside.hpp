// A build of the program that the benches run from elsewhere (--program, --baseline) needs the build's
// other programs beside it, where the program looks for them: the local transcription server (without
// it nothing is recognised, so nothing is pasted) and the keyboard listener's small program (without
// it the keyboard child is the whole program again, which starts slower and weighs some 10 MB more).
#pragma once

#include "startup.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace qorda::bench {

// False, having said what is missing, when a program the bench needs is not beside `program`.
inline bool has_programs_beside(const std::filesystem::path& program) {
    bool found = true;
    for (const std::string& beside :
         {std::string("core-transcription-cpu"), std::string(qorda::startup::kKeyboardListenerProgram)}) {
        if (std::filesystem::exists(program.parent_path() / beside)) continue;
        std::fprintf(stderr, "%s has no %s beside it: copy the build's programs with it\n", program.c_str(),
                     beside.c_str());
        found = false;
    }
    return found;
}

}  // namespace qorda::bench
