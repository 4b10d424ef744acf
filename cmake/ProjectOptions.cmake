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

# lld links the large test programs several times faster than the default
# linker; it is used when installed.
find_program(PD_LLD ld.lld)
if(PD_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(PD_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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
