# Shared CMake helpers.

# quilmo_package_library(<target> <subdir> SOURCES ... )
# A shared library of the plug-in package, written to build/package/<pkg>/<subdir>.
# Its run path finds sibling modules of the package and the host libraries.
function(quilmo_package_library target subdir)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  if(subdir STREQUAL ".")
    set(outdir ${QUILMO_PACKAGE_DIR})
  else()
    set(outdir ${QUILMO_PACKAGE_DIR}/${subdir})
  endif()
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    BUILD_RPATH "$ORIGIN;${QUILMO_LIB_DIR};${QUILMO_PACKAGE_DIR};${QUILMO_PACKAGE_DIR}/Lamivor;${QUILMO_PACKAGE_DIR}/utils;${QUILMO_PACKAGE_DIR}/Brovild;${QUILMO_PACKAGE_DIR}/NivelloDlg;${QUILMO_PACKAGE_DIR}/ResolutionHelper"
    CXX_VISIBILITY_PRESET default)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
endfunction()

# quilmo_package_file(<source> <dest-relative-to-package>)
# Copies a data file into the package folder at build time.
function(quilmo_package_file src dest)
  get_filename_component(abs ${src} ABSOLUTE)
  set(out ${QUILMO_PACKAGE_DIR}/${dest})
  string(MAKE_C_IDENTIFIER "pkgfile_${dest}" tgt)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
    DEPENDS ${abs} COMMENT "package: ${dest}")
  add_custom_target(${tgt} ALL DEPENDS ${out})
endfunction()

# QUILMO_XVFB_RUN: the command prefix that runs a program on a fresh virtual
# display. xvfb-run -a picks its display number without a lock, so two test
# runs started at once (two build trees on one machine) could take the same
# number: a machine-wide file lock makes them take turns.
find_program(XVFB_RUN xvfb-run REQUIRED)
find_program(FLOCK_PROGRAM flock REQUIRED)
set(QUILMO_XVFB_RUN ${FLOCK_PROGRAM} /tmp/quilmo-xvfb.lock
    ${XVFB_RUN} -a -s "-screen 0 1280x1024x24")

# quilmo_add_gtest(<target> SOURCES ... LIBS ... [OFFSCREEN] [XVFB [SCREEN WxHxD]])
# One GoogleTest executable registered with CTest. GUI tests run on the
# offscreen platform; OpenGL tests run under xvfb-run, on a 1280x1024x24
# screen unless SCREEN gives another. Both get a main() that creates the
# QApplication (tests/common/gui_test_main.cpp).
function(quilmo_add_gtest target)
  cmake_parse_arguments(ARG "OFFSCREEN;XVFB" "SCREEN" "SOURCES;LIBS" ${ARGN})
  if(ARG_OFFSCREEN OR ARG_XVFB)
    # Widget tests share one entry point that creates the QApplication.
    add_executable(${target} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/common/gui_test_main.cpp)
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Qt6::Widgets ${ARG_LIBS})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  else()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBS})
  endif()
  target_compile_definitions(${target} PRIVATE
    QUILMO_TEST_PACKAGE_DIR="${QUILMO_PACKAGE_DIR}"
    QUILMO_TEST_BIN_DIR="${QUILMO_BIN_DIR}"
    QUILMO_TEST_LIB_DIR="${QUILMO_LIB_DIR}"
    QUILMO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "${QUILMO_LIB_DIR};${QUILMO_PACKAGE_DIR};${QUILMO_PACKAGE_DIR}/Lamivor;${QUILMO_PACKAGE_DIR}/utils;${QUILMO_PACKAGE_DIR}/Brovild;${QUILMO_PACKAGE_DIR}/NivelloDlg;${QUILMO_PACKAGE_DIR}/ResolutionHelper")
  set(props "")
  if(ARG_OFFSCREEN)
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ARG_XVFB)
    # OpenGL tests need a display: the whole executable runs once under xvfb-run.
    set(xvfb_run ${QUILMO_XVFB_RUN})
    if(ARG_SCREEN)
      set(xvfb_run ${FLOCK_PROGRAM} /tmp/quilmo-xvfb.lock ${XVFB_RUN} -a -s "-screen 0 ${ARG_SCREEN}")
    endif()
    add_test(NAME ${target}
      COMMAND ${xvfb_run} $<TARGET_FILE:${target}>)
    # xvfb-run -a can race for a display number when started in parallel, and
    # an inherited offscreen platform would hide the display: pin both.
    set_tests_properties(${target} PROPERTIES LABELS xvfb RESOURCE_LOCK xvfb
      ENVIRONMENT "QT_QPA_PLATFORM=xcb")
    return()
  endif()
  if(props)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}." PROPERTIES ${props})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${target}.")
  endif()
endfunction()
