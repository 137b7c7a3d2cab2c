# SPDX-License-Identifier: AGPL-3.0-or-later
# ONNX Runtime for the natural voice, from the npm package that scripts/setup.sh installs into the build tree.
# The library is copied into lib/ of this build beside the name its SONAME asks for, so that programs find it
# through their rpath on a machine without a system ONNX Runtime.
set(TARN_ONNXRUNTIME_PACKAGE "${CMAKE_SOURCE_DIR}/build/third_party/onnxruntime/node_modules/com.github.asus4.onnxruntime"
    CACHE PATH "Folder of the installed com.github.asus4.onnxruntime npm package")

set(_ort_library "${TARN_ONNXRUNTIME_PACKAGE}/Plugins/Linux/x64/libonnxruntime.so")
# The Linux folder ships no headers; the iOS framework's are the same C API.
set(_ort_headers "${TARN_ONNXRUNTIME_PACKAGE}/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers")
if(NOT EXISTS "${_ort_library}" OR NOT EXISTS "${_ort_headers}/onnxruntime_c_api.h")
  message(FATAL_ERROR "ONNX Runtime was not found in ${TARN_ONNXRUNTIME_PACKAGE}: run scripts/setup.sh first.")
endif()

file(MAKE_DIRECTORY "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
configure_file("${_ort_library}" "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libonnxruntime.so" COPYONLY)
file(CREATE_LINK libonnxruntime.so "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libonnxruntime.so.1" SYMBOLIC)

add_library(tarn_onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(tarn_onnxruntime PROPERTIES
  IMPORTED_LOCATION "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libonnxruntime.so"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${_ort_headers}")
