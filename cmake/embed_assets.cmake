# Builds the page (npm run build in ui/) and compiles its files into the
# binary as a table of (path, MIME type, bytes). Without ui/dist, a
# placeholder page is embedded so that the binary still serves something.
set(SKELVAN_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(SKELVAN_UI_DIST ${SKELVAN_UI_DIR}/dist)
set(SKELVAN_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(SKELVAN_BUILD_UI AND EXISTS ${SKELVAN_UI_DIR}/package.json)
  file(GLOB_RECURSE SKELVAN_UI_SOURCES CONFIGURE_DEPENDS
       ${SKELVAN_UI_DIR}/src/* ${SKELVAN_UI_DIR}/public/*)
  set(SKELVAN_UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui.stamp)
  add_custom_command(
    OUTPUT ${SKELVAN_UI_STAMP}
    COMMAND npm run build --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${SKELVAN_UI_STAMP}
    WORKING_DIRECTORY ${SKELVAN_UI_DIR}
    DEPENDS ${SKELVAN_UI_SOURCES} ${SKELVAN_UI_DIR}/package.json
            ${SKELVAN_UI_DIR}/index.html ${SKELVAN_UI_DIR}/vite.config.ts
    COMMENT "Building the page with Vite"
    VERBATIM)
  set(SKELVAN_ASSET_SOURCE ${SKELVAN_UI_DIST})
  set(SKELVAN_ASSET_DEPENDS ${SKELVAN_UI_STAMP})
else()
  set(SKELVAN_ASSET_SOURCE ${PROJECT_SOURCE_DIR}/src/assets/placeholder)
  file(GLOB SKELVAN_ASSET_DEPENDS CONFIGURE_DEPENDS ${SKELVAN_ASSET_SOURCE}/*)
endif()

add_custom_command(
  OUTPUT ${SKELVAN_ASSETS_CPP}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/embed_assets.py
          ${SKELVAN_ASSET_SOURCE} ${PROJECT_SOURCE_DIR}/src/assets/placeholder
          ${SKELVAN_ASSETS_CPP}
  DEPENDS ${SKELVAN_ASSET_DEPENDS} ${PROJECT_SOURCE_DIR}/scripts/embed_assets.py
  COMMENT "Embedding the page assets"
  VERBATIM)
# The table is compiled in src/, another directory than the rule above: a
# target here carries the rule, and skelvan_assets depends on it.
add_custom_target(skelvan_embedded_assets DEPENDS ${SKELVAN_ASSETS_CPP})
