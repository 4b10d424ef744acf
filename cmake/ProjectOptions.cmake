# Warnings and sanitizers shared by every target of the project.
add_library(pd_options INTERFACE)
target_compile_options(pd_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
# The project's own code builds without a warning; a new one fails the build.
option(PD_WERROR "Treat warnings in the project's code as errors" ON)
if(PD_WERROR)
  target_compile_options(pd_options INTERFACE -Werror)
endif()
# In a batch of files a type in one file's unnamed namespace is no header's
# type, though the batch includes the file.
if(PD_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(pd_options INTERFACE -Wno-subobject-linkage)
endif()
# IEEE infinities and NaN are relied upon: never build with fast math.
target_compile_options(pd_options INTERFACE -fno-fast-math)
# __FILE__ (in test reports and assertions) names a file from the top of the
# checkout: an object compiles the same in every clone, and the compiler cache
# serves a clone in another folder.
target_compile_options(pd_options INTERFACE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# pd_path_from_program(target NAME path): the definition NAME="path", written
# relative to the folder of the target's own program (path may be a generator
# expression such as $<TARGET_FILE:other>). The program makes it whole at run
# time; no absolute path of the checkout reaches the compiler.
function(pd_path_from_program target name path)
  target_compile_definitions(${target} PRIVATE
    ${name}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
endfunction()

# pd_add_module(target FILE name MAP script SOURCES ... LIBS ...): a module
# lib<name>.so that a program loads only when it needs what it holds
# (OpenModuleEntry in platform/standin/module_loader.h). It shows nothing but
# the entry its version script names, so nothing in it is confused with the
# program's, and leaves its undefined names to the loader: a sanitizer's run
# time may live in the program. What it takes in must be compiled
# position-independent.
function(pd_add_module target)
  cmake_parse_arguments(ARG "" "FILE;MAP" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_FILE})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} pd_options)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-soname,lib${ARG_FILE}.so
                      -Wl,--version-script=${ARG_MAP})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_MAP})
endfunction()

# pd_module_loader(loader module): a program that links the loader library
# has the module built and its folder on the program's run path.
function(pd_module_loader loader module)
  target_link_options(${loader} INTERFACE "-Wl,-rpath,$<TARGET_FILE_DIR:${module}>")
  add_dependencies(${loader} ${module})
endfunction()

# lld links the large test programs several times faster than the default
# linker; it is used when installed.
find_program(PD_LLD ld.lld)
if(PD_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(PD_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of undefined: a number too large for the
  # integer it is converted to is caught too.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # An index past a standard container that stays inside its owner's memory
  # (a std::array member) is not seen by AddressSanitizer: the library's own
  # bounds checks stop the test that reaches it.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  # Each test is a process of its own: a position-dependent program starts
  # without relocating its hundreds of thousands of pointers first.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
elseif(PD_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT PD_SANITIZE STREQUAL "")
  message(FATAL_ERROR "PD_SANITIZE must be address, thread or empty")
endif()

if(PD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "fuzz builds need clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
