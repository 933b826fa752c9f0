# tarnwick_module(<name> [DEPS <targets>...])
# Builds src/<name>/ into the static library tarnwick_<name> (all .cpp/.h below it) and
# adds it to the headless logic set. Include paths are rooted at src/ ("core/Result.h").
function(tarnwick_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/windows/")
  add_library(tarnwick_${name} STATIC ${srcs})
  target_include_directories(tarnwick_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(tarnwick_${name} PUBLIC ${ARG_DEPS})
  tarnwick_use_pch(tarnwick_${name} logic)
  set(TARNWICK_LOGIC_MODULES ${TARNWICK_LOGIC_MODULES} tarnwick_${name} CACHE INTERNAL "")
endfunction()

# tarnwick_test(<name> LABEL <unit|integration|ui|e2e> SOURCES <files>... [LIBS <targets>...]
#               [ENV <VAR=value>...] [TIMEOUT <seconds>])
function(tarnwick_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_LABEL MATCHES "^(unit|integration|ui|e2e)$")
    message(FATAL_ERROR "tarnwick_test(${name}): LABEL must be unit, integration, ui or e2e")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${TARNWICK_TEST_FLAGS})
  target_link_options(${name} PRIVATE ${TARNWICK_TEST_LINK_FLAGS})
  tarnwick_test_pch(${name} ${ARG_LIBS})
  # A test's moc output is included by its own source, which leaves this file empty: without the
  # precompiled header it compiles in a tenth of a second instead of a second.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                              TARGET_DIRECTORY ${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;${ARG_ENV}")
endfunction()

# Tests use the screens' precompiled headers when they link the screens, the logic's otherwise.
function(tarnwick_test_pch target)
  set(group logic_test)
  foreach(lib ${ARGN})
    if(lib MATCHES "^tarnwick_(ui|app_root)$")
      set(group ui_test)
    endif()
  endforeach()
  tarnwick_use_pch(${target} ${group})
endfunction()
