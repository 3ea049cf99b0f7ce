# The public 68000 instruction vectors, run through the direct form, the
# resumable form, the console's form (the direct form over a bus's direct
# window, giving up to the transcript) and the resumable form over a bus that
# refuses every access once.
zudarodi_test(m68k_vectors NAME m68k_vectors LABELS cpu DATA TIMEOUT 600
              SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/m68k_vectors.cpp LIBS zd_cpu)
