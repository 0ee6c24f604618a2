# cmake -DINPUT=FILE -DOUTPUT=FILE.cc -DNAME=SYMBOL -P embed_file.cmake:
# the bytes of a file as an array the program holds.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made from ${NAME}'s file at build time.\n#include <cstddef>\n"
     "extern const unsigned char ${NAME}[] = {\n${bytes}0};\nextern const size_t ${NAME}_size = ${size};\n")
