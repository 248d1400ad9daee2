# Each library is found by the folder-qualified path of its headers ("bitstream/frame_reader.h"),
# but only through an include root of its own in the build tree that holds links to that folder's
# headers and nothing else. A target sees the roots of what it links, so an include of a library
# it does not link (an upward arrow) fails to compile. Sub-folders are libraries of their own
# (platform/qt), hence links to the headers rather than to the folder.
function(z_include_root target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  foreach(folder ${ARGN})
    file(GLOB headers CONFIGURE_DEPENDS ${Z_SOURCE_ROOT}/${folder}/*.h)
    file(GLOB stale LIST_DIRECTORIES false ${root}/${folder}/*)
    if(stale)
      file(REMOVE ${stale})
    endif()
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${headers})
      get_filename_component(file_name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${file_name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# One library per folder. Sources are the folder's own *.cpp files (not those of sub-folders),
# so adding a file needs no edit here; the dependency arrows are stated by each caller.
function(z_add_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(RELATIVE_PATH folder ${Z_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(sources)
    add_library(${name} STATIC ${sources})
    z_include_root(${name} PUBLIC ${folder})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    # A subsystem that has no code yet still takes part in the arrows.
    add_library(${name} INTERFACE)
    z_include_root(${name} INTERFACE ${folder})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# One GoogleTest executable per test folder, from the folder's *.cpp files.
function(z_add_gtest name)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  file(RELATIVE_PATH folder ${Z_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  z_include_root(${name} PRIVATE ${folder})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE Z_FIXTURE_DIR="${Z_SOURCE_ROOT}/tests/fixtures")
  # The executable's name is its tests' label, so a partial build (the thread sanitizer's) can
  # run just the executables it built.
  set(properties LABELS ${name})
  if(ARG_ENV)
    list(APPEND properties ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# One QtTest executable per GUI test folder, run on Qt's offscreen platform. Each class registered
# with Z_REGISTER_QTEST(Name) in the folder's sources becomes its own ctest entry, name.Name.
function(z_add_qttest name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${Z_SOURCE_ROOT}/tests/qtsupport/qt_test_main.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  file(RELATIVE_PATH folder ${Z_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  z_include_root(${name} PRIVATE ${folder} tests/qtsupport)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  target_compile_definitions(${name} PRIVATE Z_FIXTURE_DIR="${Z_SOURCE_ROOT}/tests/fixtures")
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^Z_REGISTER_QTEST\\(")
    foreach(line ${lines})
      string(REGEX REPLACE "^Z_REGISTER_QTEST\\(([A-Za-z0-9_]+)\\).*" "\\1" suite "${line}")
      add_test(NAME ${name}.${suite} COMMAND ${name} -suite ${suite})
      set_tests_properties(${name}.${suite} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
  endforeach()
endfunction()
