# Makes each fuzz test's folder of failing inputs afresh and empty:
#   cmake -DROOT=<folder> -DRUNS=<test>,<test>,... -P reset_artifacts.cmake
file(REMOVE_RECURSE ${ROOT})
string(REPLACE "," ";" runs "${RUNS}")
foreach(run ${runs})
  file(MAKE_DIRECTORY ${ROOT}/${run})
endforeach()
