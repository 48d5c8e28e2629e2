# The Linux build (included from CMakeLists.txt): the system's files under
# the stand-in PC, then, once the program's levels exist, Linux's back ends,
# meridox, usbdrive, the tools, the stick's init, the tests, benchmarks and
# fuzzers, and the Debian package.
# POSIX calls, and this boot's id as only Linux gives it.
add_library(meridox_files STATIC src/posix/files.cpp src/linux/bootid.cpp)
target_include_directories(meridox_files PRIVATE src)

function(meridox_system_programs)
# ---- Back ends --------------------------------------------------------------
# meridox_backend(NAME DIR [LIBS...]): one operating-system service for the
# stand-in PC's Machine. Only the entry points, the tools and the tests link
# back ends. The include check takes src/posix (what any POSIX system can
# use), src/linux (and src/usbdrive, a Linux program of its own) as back-end
# roots: each sees its own root, src/host and the platform; src/linux also
# sees src/posix.
set(MERIDOX_BACKENDS)
function(meridox_backend name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(meridox_${name} STATIC ${sources})
  target_include_directories(meridox_${name} PUBLIC src)
  target_link_libraries(meridox_${name} PUBLIC meridox_pc ${ARGN})
  set(MERIDOX_BACKENDS ${MERIDOX_BACKENDS} meridox_${name} PARENT_SCOPE)
endfunction()
# Only terminfo is used (key and capability strings).
if(MERIDOX_STATIC)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_library(NCURSES_LIB NAMES tinfo ncursesw ncurses REQUIRED)
meridox_backend(terminal src/posix/terminal ${NCURSES_LIB})
meridox_backend(ioports src/linux/ioports)
# Where the flash history lives on a POSIX system (host/history/file keeps it).
meridox_backend(history src/posix/history)
# logind's inhibitor lock through sd-bus. Debian ships libsystemd only as a
# shared library, so the static build (the QEMU tests, the boot stick) goes
# without it and says, once, that nothing holds off sleep.
if(MERIDOX_STATIC)
  meridox_backend(sleep src/linux/sleep)
  target_compile_definitions(meridox_sleep PRIVATE MERIDOX_HAVE_SDBUS=0)
else()
  find_library(SYSTEMD_LIB systemd)
  if(NOT SYSTEMD_LIB)
    message(FATAL_ERROR "libsystemd not found: install libsystemd-dev (scripts/setup.sh)")
  endif()
  meridox_backend(sleep src/linux/sleep ${SYSTEMD_LIB})
  target_compile_definitions(meridox_sleep PRIVATE MERIDOX_HAVE_SDBUS=1)
endif()
# The kernel's optical drives through SCSI generic passthrough, behind the
# passthrough device model of src/host/passthrough.
meridox_backend(sg src/linux/sg)
# This PC's machine recipe (the others are the stand-in PC's, src/host/machines).
add_library(meridox_machines STATIC src/linux/thispc.cpp src/linux/pcname.cpp)
target_include_directories(meridox_machines PUBLIC src)
target_link_libraries(meridox_machines PUBLIC meridox_pc meridox_ioports meridox_sg)
list(APPEND MERIDOX_BACKENDS meridox_machines)
# The simulated drives served as USB mass-storage drives through the kernel's
# gadget framework: the Bulk-Only Transport (host-testable) and its
# configfs/FunctionFS layer.
meridox_backend(usbdrive src/usbdrive Threads::Threads)

# ---- The entry point: the one place that chooses a machine ------------------
add_executable(meridox src/main/main.cpp)
target_link_libraries(meridox PRIVATE meridox_entry ${MERIDOX_BACKENDS})
# A test drive for the kernel's real USB stack; not installed.
add_executable(usbdrive src/usbdrive/main.cpp)
target_link_libraries(usbdrive PRIVATE meridox_usbdrive)
if(MERIDOX_STATIC)
  target_link_options(meridox PRIVATE -static)
  target_link_options(usbdrive PRIVATE -static)
endif()

# meridox_programs(FOLDER [SEES_TESTS] [LINK_OPTIONS OPTION...]): one program
# per source file of FOLDER (tools, benchmarks, fuzzers), over the program's
# levels and the back ends; SEES_TESTS lets it include tests/ (support/).
function(meridox_programs folder)
  cmake_parse_arguments(PARSE_ARGV 1 programs "SEES_TESTS" "" "LINK_OPTIONS")
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE meridox_app ${MERIDOX_BACKENDS})
    if(programs_SEES_TESTS)
      target_include_directories(${name} PRIVATE tests)
    endif()
    target_link_options(${name} PRIVATE ${programs_LINK_OPTIONS})
  endforeach()
endfunction()
meridox_programs(tools)

# The boot stick's init (scripts/build-stick.sh); its decisions sit apart
# so the host tests them.
add_library(meridox_stickrules STATIC stick/rules.cpp)
target_include_directories(meridox_stickrules PUBLIC .)
add_executable(meridox-init stick/init.cpp)
# meridox_pc for the check of standard output only.
target_link_libraries(meridox-init PRIVATE meridox_stickrules meridox_pc)
target_include_directories(meridox-init PRIVATE src)
if(MERIDOX_STATIC)
  target_link_options(meridox-init PRIVATE -static)
endif()

if(MERIDOX_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp)
  add_library(meridox_testsupport STATIC ${SUPPORT_SOURCES})
  target_link_libraries(meridox_testsupport PUBLIC meridox_entry ${MERIDOX_BACKENDS} GTest::gtest)
  target_include_directories(meridox_testsupport PUBLIC tests src)
  # One test program per subsystem, so that one subsystem's tests build on their own.
  set(suites platform host host/ide host/passthrough drive image tui app dialogs main posix posix/terminal linux linux/sg
    usbdrive)
  if(NOT MERIDOX_STATIC)
    # The sleep hold against a private bus and a stand-in login1 service.
    list(APPEND suites linux/sleep)
    add_executable(login1_standin tests/linux/sleep/standin/login1_standin.cpp)
    target_link_libraries(login1_standin PRIVATE ${SYSTEMD_LIB})
  endif()
  foreach(suite ${suites})
    file(GLOB suite_sources CONFIGURE_DEPENDS tests/${suite}/*.cpp)
    string(REPLACE "/" "_" target test_${suite})
    if(suite_sources)
      add_executable(${target} ${suite_sources})
      target_link_libraries(${target} PRIVATE meridox_testsupport GTest::gtest_main)
      target_compile_definitions(${target} PRIVATE
        "MERIDOX_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"" "MERIDOX_BINARY_DIR=\"${CMAKE_BINARY_DIR}\"")
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
      if(suite STREQUAL linux/sleep)
        add_dependencies(${target} login1_standin)
      endif()
    endif()
  endforeach()
  add_executable(test_stick tests/stick/rules_test.cpp)
  target_link_libraries(test_stick PRIVATE meridox_stickrules GTest::gtest_main)
  gtest_discover_tests(test_stick DISCOVERY_TIMEOUT 60)
  # The levels as the build defines them, checked on every #include of src/;
  # and the check itself, on a tree with one fault of each kind.
  add_executable(include_check tests/layers/include_check.cpp)
  add_test(NAME include_levels COMMAND include_check ${CMAKE_SOURCE_DIR}/src ${MERIDOX_LEVEL_ARGS}
    ${seam_args} --platform platform --platform dos --host host --backend posix --backend linux --sees linux=posix --backend windows --backend usbdrive
    --entry main)
  # The sources follow .clang-format (bash scripts/format.sh formats them).
  add_test(NAME source_format COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/format.sh --check)
  add_test(NAME include_check_finds_faults
    COMMAND ${CMAKE_COMMAND} -DCHECK=$<TARGET_FILE:include_check> -P ${CMAKE_SOURCE_DIR}/tests/layers/check_fixture.cmake)
  # The host build's main screen for the DOS tests (tests/dos) to hold MERIDOX.EXE's against.
  add_executable(dos_reference_screen tests/dos/reference_screen.cpp)
  target_link_libraries(dos_reference_screen PRIVATE meridox_testsupport)
  # Terminal tests in tmux: shell scripts under tests/tmux, each a test of its own.
  file(GLOB TMUX_TESTS CONFIGURE_DEPENDS tests/tmux/*.sh)
  foreach(script ${TMUX_TESTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME tmux_${name} COMMAND bash ${script} $<TARGET_FILE:meridox> ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(tmux_${name} PROPERTIES TIMEOUT 300)
  endforeach()
endif()

if(MERIDOX_BENCH)
  meridox_programs(bench SEES_TESTS)
endif()

# libFuzzer targets (configure with CC=clang CXX=clang++ -DMERIDOX_FUZZ=ON).
if(MERIDOX_FUZZ)
  meridox_programs(fuzz SEES_TESTS LINK_OPTIONS -fsanitize=fuzzer)
endif()

# ---- Install and package ------------------------------------------------------
# cmake --install puts the program, its two tools, the man page and the docs
# under the prefix; cpack -G DEB makes a Debian package of the same files.
include(GNUInstallDirs)
install(TARGETS meridox mkrom simcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Man pages go compressed, as Debian has them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages "")
foreach(page meridox mkrom simcheck)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/docs/${page}.1 > ${CMAKE_BINARY_DIR}/${page}.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${page}.1 VERBATIM)
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/${page}.1.gz)
endforeach()
add_custom_target(manpage ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian's two package documents: the copyright file (machine-readable) and
# the changelog, whose newest entry is the package's version (package.sh).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES docs/machine-description.md cmake/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_VERSION ${MERIDOX_VERSION})
set(CPACK_PACKAGE_NAME meridox)
set(CPACK_PACKAGE_VENDOR "MERIDOX developers")
set(CPACK_PACKAGE_CONTACT "MERIDOX developers <meridox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware flash utility for TALVERO ATAPI CD-RW drives")
set(CPACK_PACKAGE_DESCRIPTION
  "Replaces the firmware of TALVERO ATAPI CD-RW drives, with full-screen menus or\nunattended from a script. The kernel's optical drives (IDE, SATA, USB) are\nreached through SCSI generic, which a member of group cdrom may use; the legacy\nIDE ports through ioperm (root, x86) where no kernel driver holds them.\nA simulated PC (MERIDOX_MACHINE) rehearses a flash without touching a drive;\nmkrom writes sample ROM files and simcheck checks a machine description.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
endfunction()
