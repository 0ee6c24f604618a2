// A running digest of the bytes a stream read, to tell whether a second
// read of a file gave the bytes of the first: a check against a file that
// another program changed meanwhile, not against anyone who means harm.
// The same bytes give the same digest however they were split into reads,
// in one process: it is never kept.
#ifndef KANATUNE_FILES_BYTE_DIGEST_H_
#define KANATUNE_FILES_BYTE_DIGEST_H_

#include <cstddef>
#include <cstdint>

struct ByteDigest {
  uint64_t lanes[8] = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u, 0x082EFA98EC4E6C89u,
                       0x452821E638D01377u, 0xBE5466CF34E90C6Cu, 0xC0AC29B7C97C50DDu, 0x3F84D5B5B5470917u};
  uint64_t count = 0;
  unsigned char tail[64] = {};  // the bytes of a stripe not yet whole
};

void digest_bytes(ByteDigest* digest, const void* bytes, size_t count);
uint64_t digest_value(const ByteDigest& digest);

#endif  // KANATUNE_FILES_BYTE_DIGEST_H_
