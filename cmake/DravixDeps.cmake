# External libraries, all from Debian's packages, gathered in one interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(ZLIB REQUIRED)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl aui propgrid richtext stc html xml core base)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)
pkg_check_modules(MUJS REQUIRED IMPORTED_TARGET mujs)
pkg_check_modules(GLUT REQUIRED IMPORTED_TARGET glut)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)

add_library(dravix_deps INTERFACE)
target_include_directories(dravix_deps SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(dravix_deps INTERFACE ${wxWidgets_DEFINITIONS} dDOUBLE)
target_compile_options(dravix_deps INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(dravix_deps INTERFACE
  ${wxWidgets_LIBRARIES}
  PkgConfig::ODE PkgConfig::MUPARSER PkgConfig::MUJS PkgConfig::GLUT PkgConfig::GLU
  OpenGL::GL ZLIB::ZLIB Threads::Threads m)

add_library(dravix_warnings INTERFACE)
target_compile_options(dravix_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
# Derived classes here add overloads beside the virtual they override on purpose; clang's
# -Wall says so at every one (gcc's does not).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(dravix_warnings INTERFACE -Wno-overloaded-virtual)
endif()

if(DRAVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DRAVIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Compiled in batches (CMAKE_UNITY_BUILD, as the test command builds), a file's types share a
# translation unit with another file's local ones, which gcc warns of by default: noise here.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
