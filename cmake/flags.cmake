# Compile flags shared by every target of both builds. The SSE and contraction
# flags keep floating-point results identical between the x86-64 and the i686
# build, so the PCM of patcher.exe equals the native renderer's bit for bit.
# The WebAssembly build keeps the same results through emscripten's SSE2
# emulation over 128-bit SIMD (it refuses -mfpmath=sse, and needs none).
if(EMSCRIPTEN)
  # emscripten leaves C++ exceptions out unless told: the runtime's I/O
  # errors are exceptions.
  add_compile_options(-Wall -Wextra -Wswitch -msimd128 -msse2 -ffp-contract=off -fexceptions)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  add_compile_options(-Wall -Wextra -Wswitch -msse2 -mfpmath=sse -ffp-contract=off)
else()
  # Another processor (ARM, say): the player takes its plain paths, which give
  # the same bits without vectors (music/core/vector_paths.h).
  add_compile_options(-Wall -Wextra -Wswitch -ffp-contract=off)
endif()

if(WIN32)
  # patcher.exe must be one small self-contained file.
  add_compile_options(-ffunction-sections -fdata-sections)
  # Fat LTO objects: patcher.exe links with -flto (about a fifth smaller);
  # everything else links the ordinary code in the same objects.
  add_compile_options(-flto -ffat-lto-objects)
  add_link_options(-fno-lto)
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)
  # Canaries in functions with arrays on the stack; MinGW links its checks
  # statically (libssp.a), so no DLL comes with them.
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
  # Nothing asks a type's name or casts by it, so no object carries type
  # information beyond what exceptions need (the compiler keeps that).
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>)
endif()

if(PATCHER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The invariants of common/invariant.h are checked here; the product leaves them out.
  add_compile_definitions(PATCHER_CHECK_INVARIANTS)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PATCHER_FUZZ)
  # Coverage for every library the fuzz targets link, plus the sanitizers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_compile_definitions(PATCHER_CHECK_INVARIANTS)
  add_link_options(-fsanitize=address,undefined)
endif()
