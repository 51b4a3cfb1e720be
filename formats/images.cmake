# The image formats, each its own library so that the core file-format
# library stays free of libpng, giflib and libwebp (and builds for the web).
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
# libwebp-dev has no CMake package: its libraries are found by name.
find_path(TORPAK_WEBP_INCLUDE_DIR webp/encode.h REQUIRED)
find_library(TORPAK_WEBP_LIBRARY webp REQUIRED)
find_library(TORPAK_WEBPDEMUX_LIBRARY webpdemux REQUIRED)
add_library(torpak_webpdemux INTERFACE)   # the tests read animations back with it
target_include_directories(torpak_webpdemux INTERFACE ${TORPAK_WEBP_INCLUDE_DIR})
target_link_libraries(torpak_webpdemux INTERFACE ${TORPAK_WEBPDEMUX_LIBRARY} ${TORPAK_WEBP_LIBRARY})

add_library(torpak_png STATIC ${CMAKE_CURRENT_LIST_DIR}/png.cpp)
target_link_libraries(torpak_png PUBLIC torpak_formats PNG::PNG)

# What the animated formats share: frames held until their length is known.
add_library(torpak_animation STATIC ${CMAKE_CURRENT_LIST_DIR}/animation.cpp)
target_link_libraries(torpak_animation PUBLIC torpak_formats)

add_library(torpak_gif STATIC ${CMAKE_CURRENT_LIST_DIR}/gif.cpp)
target_link_libraries(torpak_gif PUBLIC torpak_animation GIF::GIF)

add_library(torpak_webp STATIC ${CMAKE_CURRENT_LIST_DIR}/webp.cpp)
target_include_directories(torpak_webp PRIVATE ${TORPAK_WEBP_INCLUDE_DIR})
target_link_libraries(torpak_webp PUBLIC torpak_animation PRIVATE ${TORPAK_WEBP_LIBRARY})
