# Fourier analysis (.four), FFT views and windows, .wave export to WAV
# files and the waveform viewer's calls. Included from the library's
# CMakeLists.txt. KissFFT's C++ transform is a header-only template, so
# only its header is needed.
find_path(OSTREL_KISSFFT_INCLUDE_DIR kissfft/kissfft.hh REQUIRED)

target_sources(ostrel_wave PRIVATE
  src/fourier/fourier.cpp
  src/fourier/rpc.cpp
  src/fourier/transform.cpp
  src/fourier/wav.cpp
  src/fourier/window.cpp)
target_include_directories(ostrel_wave PRIVATE ${OSTREL_KISSFFT_INCLUDE_DIR})
# Plain complex products in the butterflies: without this, every product
# goes through the library call that fixes up infinite and NaN operands,
# which makes the transform several times slower.
set_source_files_properties(src/fourier/transform.cpp PROPERTIES
  COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fcx-limited-range>")

ostrel_tests(ostrel_wave_fourier_tests
  SOURCES
    tests/fourier/fft_test.cpp
    tests/fourier/wav_test.cpp
    tests/fourier/rpc_test.cpp
  DEPS ostrel_wave)

if(OSTREL_FUZZ)
  ostrel_fuzzer(ostrel_wave_rpc_fuzz fuzz/rpc_fuzz.cpp DEPS ostrel_wave)
endif()
