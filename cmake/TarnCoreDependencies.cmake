# SPDX-License-Identifier: AGPL-3.0-or-later
# What the sources of engine/core need to compile and link, in one place: the
# engine library and the fuzzing harnesses' copy of the same sources both take
# it from here, so the two cannot drift apart.

find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
find_library(MUPDF_LIBRARY NAMES libmupdf.a REQUIRED PATHS /usr/lib)
find_library(MUPDF_THIRD_LIBRARY NAMES libmupdf-third.a REQUIRED PATHS /usr/lib)
find_path(OPENJPEG_INCLUDE_DIR openjpeg.h PATH_SUFFIXES openjpeg-2.5 REQUIRED)
find_package(Freetype REQUIRED)
# MuJS and Gumbo (linked for MuPDF) report no version of their own: the one
# built against is shown in the list of used libraries.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TARN_MUJS QUIET mujs)
  pkg_check_modules(TARN_GUMBO QUIET gumbo)
endif()

# tarn_use_core_dependencies(TARGET SCOPE): gives TARGET the include folders,
# definitions and libraries of engine/core. SCOPE is PRIVATE for the shared
# library; an object library whose objects other programs link takes PUBLIC,
# so that those programs link the libraries too.
function(tarn_use_core_dependencies target scope)
  target_include_directories(${target} PRIVATE ${MUPDF_INCLUDE_DIR} ${OPENJPEG_INCLUDE_DIR})
  target_link_libraries(${target}
    PUBLIC Qt6::Core Qt6::Gui
    ${scope} Qt6::Concurrent Qt6::Network OpenSSL::Crypto ZLIB::ZLIB
    # Debian's libmupdf-dev does not declare the libraries MuPDF needs.
    ${MUPDF_LIBRARY} ${MUPDF_THIRD_LIBRARY}
    mujs gumbo openjp2 jbig2dec jpeg freetype harfbuzz z m
    # The image optimizer writes CCITT Group 4 through libtiff.
    tiff
    # Pages rendered to images are written as PNG through libpng.
    PNG::PNG
    # FreeType loads the documents' font programs.
    Freetype::Freetype)
  # Only the list of used libraries needs them.
  set(info ${PROJECT_SOURCE_DIR}/engine/core/pdfdependentlibraryinfo.cpp)
  if(TARN_MUJS_FOUND)
    set_property(SOURCE ${info} TARGET_DIRECTORY ${target} APPEND PROPERTY
      COMPILE_DEFINITIONS "TARN_MUJS_VERSION=\"${TARN_MUJS_VERSION}\"")
  endif()
  if(TARN_GUMBO_FOUND)
    set_property(SOURCE ${info} TARGET_DIRECTORY ${target} APPEND PROPERTY
      COMPILE_DEFINITIONS "TARN_GUMBO_VERSION=\"${TARN_GUMBO_VERSION}\"")
  endif()
endfunction()
