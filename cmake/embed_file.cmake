# Writes a C++ source that embeds one file's bytes through the assembler's
# .incbin (fast for any size), exposing `std::string_view SYMBOL()`.
# The file's SHA-256 is written into the source, so the object is rebuilt
# when the file changes even though compilers do not track .incbin files.
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DSYMBOL=name -P embed_file.cmake
file(SHA256 "${INPUT}" digest)
file(SIZE "${INPUT}" size)
set(label "lf_embedded_${SYMBOL}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT} (sha256 ${digest}); do not edit.
#include <string_view>

asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \"${label}:\\n\"
    \".incbin \\\"${INPUT}\\\"\\n\"
    \".byte 0\\n\"
    \".previous\\n\");

extern \"C\" const char ${label}[];

namespace lf {
std::string_view ${SYMBOL}() { return std::string_view(${label}, ${size}); }
}  // namespace lf
")
