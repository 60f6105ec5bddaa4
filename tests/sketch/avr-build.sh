#!/bin/sh
# Builds for an Arduino Uno (ATmega328P, 16 MHz) with avr-gcc and the Debian arduino-core-avr
# sources, with the Arduino IDE's flags:
#   avr-build.sh core FOLDER            the core, once, into FOLDER/core.a
#   avr-build.sh sketch INO CORE ELF    a sketch linked with CORE (core.a) into ELF
set -e
arduino=${ARDUINO_AVR:-/usr/share/arduino/hardware/arduino/avr}
for tool in avr-gcc avr-g++ avr-gcc-ar; do
    command -v "$tool" >/dev/null || {
        echo "avr-build.sh: $tool is missing: install gcc-avr, avr-libc and arduino-core-avr" \
             "(scripts/install-deps.sh)" >&2
        exit 2
    }
done
[ -f "$arduino/cores/arduino/Arduino.h" ] || {
    echo "avr-build.sh: no Arduino AVR core in $arduino: install arduino-core-avr" \
         "(scripts/install-deps.sh)" >&2
    exit 2
}
target="-mmcu=atmega328p -DF_CPU=16000000L -DARDUINO=10807 -DARDUINO_AVR_UNO -DARDUINO_ARCH_AVR"
includes="-I$arduino/cores/arduino -I$arduino/variants/standard"
cflags="-g -Os -w -std=gnu11 -ffunction-sections -fdata-sections -flto -fno-fat-lto-objects"
cxxflags="-g -Os -std=gnu++11 -fpermissive -fno-exceptions -ffunction-sections -fdata-sections
-fno-threadsafe-statics -Wno-error=narrowing -flto"

case "$1" in
core)
    out=$2
    mkdir -p "$out/obj"
    rm -f "$out/core.a"
    for source in "$arduino"/cores/arduino/*.c "$arduino"/cores/arduino/*.cpp \
                  "$arduino"/cores/arduino/*.S; do
        object="$out/obj/$(basename "$source").o"
        case "$source" in
        *.c) avr-gcc -c $cflags $target $includes "$source" -o "$object" ;;
        # avr-libc 2.0's float.h has no DECIMAL_DIG, which the core's WString.cpp takes for
        # the digits of a float (9 for AVR's 32-bit double).
        *.cpp) avr-g++ -c $cxxflags -w -DDECIMAL_DIG=9 $target $includes "$source" -o "$object" ;;
        *.S) avr-gcc -c -g -x assembler-with-cpp -flto $target $includes "$source" -o "$object" ;;
        esac
        avr-gcc-ar rcs "$out/core.a" "$object"
    done
    ;;
sketch)
    ino=$2 core=$3 elf=$4
    # Warnings as the IDE shows them with "all" warnings on: the sketch must have none.
    avr-g++ -c $cxxflags -Wall -Wextra -Werror $target $includes -x c++ "$ino" -o "$elf.o"
    avr-gcc -Wall -Wextra -Os -g -flto -fuse-linker-plugin -Wl,--gc-sections -mmcu=atmega328p \
        "$elf.o" "$core" -lm -o "$elf"
    ;;
*)
    echo "usage: avr-build.sh core FOLDER | sketch INO CORE ELF" >&2
    exit 2
    ;;
esac
