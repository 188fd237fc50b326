# The video chip: registers and raster timing, palette, tile conversion, renderer.
kv_library(kv_video
  SOURCES video.cpp palette.cpp tiles.cpp render.cpp
  LIBS kv_common)

# The tests bring their own recording stand-ins for the executor's calls.
set(KV_VIDEO_FAKES tests/video_exec_fakes.cpp)

kv_test(video_registers_test SOURCES tests/video_registers_test.cpp ${KV_VIDEO_FAKES} LIBS kv_video)
kv_test(palette_test SOURCES tests/palette_test.cpp ${KV_VIDEO_FAKES} LIBS kv_video)
kv_test(tiles_test SOURCES tests/tiles_test.cpp ${KV_VIDEO_FAKES} LIBS kv_video)
kv_test(render_test SOURCES tests/render_test.cpp ${KV_VIDEO_FAKES} LIBS kv_video)
kv_test(render_reference_test SOURCES tests/render_reference_test.cpp ${KV_VIDEO_FAKES} LIBS kv_video TIMEOUT 10)

kv_benchmark(video_benchmark SOURCES tests/video_benchmark.cpp ${KV_VIDEO_FAKES} LIBS kv_video)
