# cmake -DINPUT=file -DOUTPUT=header -DNAME=identifier -P embed_text.cmake
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
set(bytes "")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE "${OUTPUT}" "#pragma once\n// Generated from ${INPUT}.\n#include <string_view>\nnamespace kvx::embedded {\ninline constexpr char ${NAME}_data[] = {${bytes} '\\0'};\ninline constexpr std::string_view ${NAME}(${NAME}_data, sizeof(${NAME}_data) - 1);\n}\n")
