# cmake -DFULL=DIR -DSUBSET=DIR -DSTAMP=FILE -P vector_data_stamp.cmake
#
# Writes STAMP anew only when the 68000 vector files that the tests will read
# have changed: which set it is (the full one in FULL when that folder is
# there, else the subset) and each file's name, size and time. Run on every
# build, so the routines made from the vectors follow their data, also when
# the full set appears after the build folder was configured.
if(IS_DIRECTORY "${FULL}/m68000")
  set(dir "${FULL}/m68000")
else()
  set(dir "${SUBSET}/m68000")
endif()
set(listing "${dir}\n")
file(GLOB files LIST_DIRECTORIES false "${dir}/*")
list(SORT files)
foreach(f IN LISTS files)
  file(SIZE "${f}" size)
  file(TIMESTAMP "${f}" time "%Y-%m-%dT%H:%M:%S" UTC)
  get_filename_component(name "${f}" NAME)
  string(APPEND listing "${name} ${size} ${time}\n")
endforeach()
file(WRITE "${STAMP}.new" "${listing}")
file(COPY_FILE "${STAMP}.new" "${STAMP}" ONLY_IF_DIFFERENT)
file(REMOVE "${STAMP}.new")
