# quenvara_add_test(NAME name SOURCES a.cpp b.cpp [LIBS lib ...])
# One QtTest executable per area, run by CTest without a display and with
# HOME and the XDG folders pointing into the build tree, never at the real user's.
function(quenvara_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test quenvara_testsupport ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE QUENVARA_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(sandbox ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
  file(MAKE_DIRECTORY ${sandbox}/run ${sandbox}/Documents ${sandbox}/config)
  file(CHMOD ${sandbox}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${sandbox};XDG_CONFIG_HOME=${sandbox}/config;XDG_DATA_HOME=${sandbox}/data;XDG_CACHE_HOME=${sandbox}/cache;XDG_RUNTIME_DIR=${sandbox}/run;XDG_DOCUMENTS_DIR=${sandbox}/Documents")
endfunction()
