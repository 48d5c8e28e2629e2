# The DOS build (MERIDOX_DOS=ON), included by CMakeLists.txt in place of the
# host's meridox_pc: the program levels compile with the host's g++ as 16-bit
# real-mode code (small model: one code segment, one data segment holding
# the stack) against our own C headers, over this folder's implementation of
# pc.h, and meridox.ld links them into an MZ file.
enable_language(ASM)
if(MERIDOX_SANITIZE OR MERIDOX_FUZZ OR MERIDOX_STATIC)
  message(FATAL_ERROR "MERIDOX_DOS builds for DOS only: no sanitizers, fuzzers or static host linking")
endif()
set(dos_dir ${CMAKE_CURRENT_LIST_DIR})

add_compile_options(-m16 -march=i386 -fno-pic -fno-pie
  "$<$<COMPILE_LANGUAGE:CXX>:-Os;-ffreestanding;-fno-exceptions;-fno-rtti;-fno-stack-protector;-fcf-protection=none;-fno-asynchronous-unwind-tables;-fno-unwind-tables;-fno-threadsafe-statics;-fno-common;-mpreferred-stack-boundary=2;-ffunction-sections;-fdata-sections>"
  # Only our own headers (include/): none of the compiler's or the host C library's.
  "$<$<COMPILE_LANGUAGE:CXX>:-nostdinc;-nostdinc++>")
include_directories(SYSTEM ${dos_dir}/include)
set(DOS_STACK_BYTES 8192 CACHE STRING "Stack of MERIDOX.EXE, in the data segment")

# Start-up code and gates, the C library part (with the formatted output
# both builds share).
add_library(meridox_dos_runtime STATIC ${dos_dir}/crt0.S ${dos_dir}/libc.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/format.cpp)
target_include_directories(meridox_dos_runtime PRIVATE ${CMAKE_SOURCE_DIR}/src)
# No loop of the C library may turn into a call of itself.
set_source_files_properties(${dos_dir}/libc.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-loop-distribute-patterns)

# The services of pc.h, with what both builds share: the console window
# services, the video state, the stop holds and the token reader.
add_library(meridox_pc STATIC ${dos_dir}/machine.cpp ${dos_dir}/console.cpp ${dos_dir}/memory.cpp
  ${dos_dir}/dos.cpp ${CMAKE_SOURCE_DIR}/src/platform/textwindow.cpp ${CMAKE_SOURCE_DIR}/src/platform/videostate.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/stops.cpp ${CMAKE_SOURCE_DIR}/src/platform/token.cpp)
target_include_directories(meridox_pc PUBLIC ${seam_include} PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(meridox_pc PUBLIC meridox_dos_runtime)
# crt0.S calls back into the platform (criticalErrorHook): a cycle of static
# libraries, which CMake links by repeating them.
target_link_libraries(meridox_dos_runtime INTERFACE meridox_pc)

# Links an ELF image of the executable, then writes EXE (in the build folder) from it.
function(add_dos_executable target exe)
  add_executable(${target} ${ARGN})
  set(script ${dos_dir}/meridox.ld)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_options(${target} PRIVATE
    -m16 -nostdlib -nostartfiles -static -no-pie
    "LINKER:--no-check-sections,--gc-sections,--build-id=none,--orphan-handling=error"
    "LINKER:-T,${script},--defsym=stackBytes=${DOS_STACK_BYTES},-Map,${CMAKE_BINARY_DIR}/${exe}.map")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${exe}
    COMMENT "Writing ${exe}")
endfunction()

# Called once the program levels exist.
function(dos_executables)
  # For the zip's name (scripts/build-dos.sh).
  file(WRITE ${CMAKE_BINARY_DIR}/version.txt ${MERIDOX_VERSION})
  add_dos_executable(meridox_exe MERIDOX.EXE ${CMAKE_SOURCE_DIR}/src/main/dosmain.cpp)
  target_link_libraries(meridox_exe PRIVATE meridox_app)
  # The DOS tests' runner: EXECs a program and reports its exit status.
  add_dos_executable(dos_runner RUN.EXE ${CMAKE_SOURCE_DIR}/tests/dos/runner.cpp)
  target_link_libraries(dos_runner PRIVATE meridox_pc)
endfunction()
