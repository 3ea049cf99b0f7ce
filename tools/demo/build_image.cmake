# Assembles the demo into a Mega Drive image with a correct header
# checksum (the 16-bit sum of the big-endian words from 0x200 to the end):
# links once with a zero checksum, sums the image, links again with the sum.
#   cmake -DAS=.. -DLD=.. -DOBJCOPY=.. -DSRC=demo.s -DOUT=image.bin -P build_image.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${err}")
  endif()
endfunction()

run(${AS} -m68000 --register-prefix-optional -o ${OUT}.o ${SRC})
run(${LD} -Ttext=0 --no-warn-rwx-segments --defsym=HEADER_CHECKSUM=0 -o ${OUT}.elf ${OUT}.o)
run(${OBJCOPY} -O binary ${OUT}.elf ${OUT}.unsummed)

file(READ "${OUT}.unsummed" hex HEX)
string(LENGTH "${hex}" digits)
set(sum 0)
set(pos 1024)  # byte 0x200, two hex digits a byte
while(pos LESS digits)
  string(SUBSTRING "${hex}" ${pos} 4 word)
  math(EXPR sum "(${sum} + 0x${word}) & 0xFFFF")
  math(EXPR pos "${pos} + 4")
endwhile()

run(${LD} -Ttext=0 --no-warn-rwx-segments --defsym=HEADER_CHECKSUM=${sum} -o ${OUT}.elf ${OUT}.o)
run(${OBJCOPY} -O binary ${OUT}.elf ${OUT})
file(REMOVE ${OUT}.o ${OUT}.elf ${OUT}.unsummed)
