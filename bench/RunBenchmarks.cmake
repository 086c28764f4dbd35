# Runs every benchmark named in BENCH_NAMES (comma-separated, in BENCH_DIR) to its end, each
# with the offscreen platform (those that show the real window start an X server of their own
# and use xcb there), and fails if any of them failed a check.
string(REPLACE "," ";" names "${BENCH_NAMES}")
set(failed)
foreach(name IN LISTS names)
    message("\n== ${name}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${BENCH_DIR}/${name}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        list(APPEND failed ${name})
    endif()
endforeach()
if(failed)
    list(JOIN failed ", " failedText)
    message(FATAL_ERROR "\nBenchmarks with a failed check: ${failedText}")
endif()
message("\nEvery benchmark passed.")
