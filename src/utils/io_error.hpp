// An input/output error as the file operations of the recordings report it: a kind the callers
// can branch on and the text they show or log.
#pragma once

#include <string>

namespace qorda {

enum class IoErrorKind { InvalidInput, InvalidData, PermissionDenied, NotFound, Other };

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;
};

}  // namespace qorda
