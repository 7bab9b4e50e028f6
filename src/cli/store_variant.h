// The one compile-time choice of N-gram store, made here for the whole program.
//
// DGX_CHAINED_STORE 0: open-addressing tables keyed by a 64-bit digest, with the store tuning
// options (-xb, -xc, -xs) and the frequency sort. 1: chained hash sets under the narrower 32-bit
// hash, without either. The 32-bit build takes the chained store; the 64-bit build takes the
// open one unless the build defines DGX_CHAINED_STORE=1 (CMake: -DDEPGRAM_CHAINED_STORE=ON), so
// that both variants are built and tested on one machine.
#pragma once

#ifndef DGX_CHAINED_STORE
#if defined(__x86_64__) || defined(__aarch64__) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8)
#define DGX_CHAINED_STORE 0
#else
#define DGX_CHAINED_STORE 1
#endif
#endif

// The tuning options and the frequency sort belong to the open-addressing store.
#if DGX_CHAINED_STORE
#define DGX_STORE_TUNING 0
#else
#define DGX_STORE_TUNING 1
#endif
