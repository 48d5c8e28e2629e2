# The Windows build (included from CMakeLists.txt): the hosted stand-in PC and
# the program as on Linux, with the back ends of src/windows instead of
# Linux's. Every program links statically, so that it imports Windows system
# DLLs only.
add_link_options(-static)
# The system's files under the stand-in PC (host/files.h).
add_library(meridox_files STATIC src/windows/files.cpp src/windows/paths.cpp src/windows/text.cpp)
target_include_directories(meridox_files PRIVATE src)

# Once the program's levels exist.
function(meridox_system_programs)
file(GLOB_RECURSE WINDOWS_SOURCES CONFIGURE_DEPENDS src/windows/*.cpp)
# The files of meridox_files (above), below meridox_pc.
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/(files|paths|text)\\.cpp$")
add_library(meridox_windows STATIC ${WINDOWS_SOURCES})
target_include_directories(meridox_windows PUBLIC src)
target_link_libraries(meridox_windows PUBLIC meridox_pc kernel32 user32 advapi32)

# The version resource and the manifest (asInvoker: flashing needs a console
# that runs as administrator, and nothing asks for rights on the way).
string(REPLACE "." ";" version_parts "${MERIDOX_VERSION}.0.0.0")
list(SUBLIST version_parts 0 4 version_parts)
string(REPLACE ";" "," MERIDOX_VERSION_COMMAS "${version_parts}")
string(REPLACE ";" "." MERIDOX_VERSION_QUAD "${version_parts}")
set(MANIFEST_PATH ${CMAKE_BINARY_DIR}/meridox.manifest)
configure_file(src/main/windows/meridox.manifest ${MANIFEST_PATH} @ONLY)
enable_language(RC)
function(windows_program name description)
  set(PROGRAM_NAME ${name})
  set(PROGRAM_FILE ${name}.exe)
  set(PROGRAM_DESCRIPTION "${description}")
  configure_file(${CMAKE_SOURCE_DIR}/src/main/windows/program.rc.in ${CMAKE_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${name} PRIVATE ${CMAKE_BINARY_DIR}/${name}.rc)
endfunction()

add_executable(meridox src/main/winmain.cpp)
target_link_libraries(meridox PRIVATE meridox_entry meridox_windows shell32)
windows_program(meridox "MERIDOX firmware flash utility for TALVERO ATAPI CD-RW drives")
add_executable(mkrom tools/mkrom.cpp)
target_link_libraries(mkrom PRIVATE meridox_app meridox_windows)
windows_program(mkrom "MERIDOX sample ROM file writer")

if(MERIDOX_TESTS)
  # GoogleTest from Debian's sources, cross-built; the tests run under Wine
  # (tests/windows/run.sh).
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS tests/windows/*.cpp)
  add_executable(test_windows ${WINDOWS_TEST_SOURCES})
  target_link_libraries(test_windows PRIVATE meridox_app meridox_windows gtest_main)
  target_include_directories(test_windows PRIVATE tests src)
endif()
if(MERIDOX_TESTS)
  add_executable(consoleprobe tests/windows/probe/consoleprobe.cpp)
endif()
endfunction()
