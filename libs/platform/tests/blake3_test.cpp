/*
 * Checks BLAKE3 digests against a table of fixed values and against what the b3sum program prints
 * for the same bytes at run time. Each test forces kernel levels 0 to 3 in turn over the same
 * input, and both the plain and the parallel entry point must give the expected hex text. A forced
 * level outlives the call that sets it, so every test first creates a guard whose destructor
 * undoes it. The two tests that run b3sum need it on the PATH and a writable temporary directory.
 */
#include "corvanthel_platform/blake3.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace blake3 = corvanthel_platform::blake3;

namespace {

// Inputs of the published test-vector definition: byte i is i % 251.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // Since 251 does not divide 1024, neighbouring chunks differ: chunk 0 starts with 0 and chunk 1
  // with 1024 % 251 = 20, so swapping them changes the digest.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

// The benchmark's input: the low byte of each step of a xorshift64 generator.
std::vector<std::uint8_t> xorshift_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The state must not be zero, since shifts and xors would keep it zero and every byte would be
  // 0. The fixed start gives the same bytes on each run.
  std::uint64_t s = 88172645463325252ull;
  for (auto& b : v) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<std::uint8_t>(s);
  }
  return v;
}

// Expected digests computed with the b3sum program over those inputs.
struct Vector {
  std::size_t len;
  const char* hex;
};
// The lengths sit on either side of the 64-byte block and the 1024-byte chunk, then at whole
// chunks and one byte beyond, where the tree gains a leaf: 2048 bytes fill two chunks, 2049 need a
// third.
constexpr Vector kVectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {2, "7b7015bb92cf0b318037702a6cdd81dee41224f734684c2c122cd6359cb1ee63"},
    {3, "e1be4d7a8ab5560aa4199eea339849ba8e293d55ca0a81006726d184519e647f"},
    {4, "f30f5ab28fe047904037f77b6da4fea1e27241c5d132638d8bedce9d40494f32"},
    {5, "b40b44dfd97e7a84a996a91af8b85188c66c126940ba7aad2e7ae6b385402aa2"},
    {6, "06c4e8ffb6872fad96f9aaca5eee1553eb62aed0ad7198cef42e87f6a616c844"},
    {7, "3f8770f387faad08faa9d8414e9f449ac68e6ff0417f673f602a646a891419fe"},
    {8, "2351207d04fc16ade43ccab08600939c7c1fa70a5c0aaca76063d04c3228eaeb"},
    {63, "e9bc37a594daad83be9470df7f7b3798297c3d834ce80ba85d6e207627b7db7b"},
    {64, "4eed7141ea4a5cd4b788606bd23f46e212af9cacebacdc7d1f4c6dc7f2511b98"},
    {65, "de1e5fa0be70df6d2be8fffd0e99ceaa8eb6e8c93a63f2d8d1c30ecb6b263dee"},
    {127, "d81293fda863f008c09e92fc382a81f5a0b4a1251cba1634016a0f86a6bd640d"},
    {128, "f17e570564b26578c33bb7f44643f539624b05df1a76c81f30acd548c44b45ef"},
    {129, "683aaae9f3c5ba37eaaf072aed0f9e30bac0865137bae68b1fde4ca2aebdcb12"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
    {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b6879522563030"},
    {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
    {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
    {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
    {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
    {5120, "9cadc15fed8b5d854562b26a9536d9707cadeda9b143978f319ab34230535833"},
    {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
    {6144, "3e2e5b74e048f3add6d21faab3f83aa44d3b2278afb83b80b3c35164ebeca205"},
    {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
    {7168, "61da957ec2499a95d6b8023e2b0e604ec7f6b50e80a9678b89d2628e99ada77a"},
    {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
    {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
    {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
    {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
    {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
};

// Restores the automatically chosen kernel after a test that forces one.
struct KernelGuard {
  // A destructor also runs when a failed ASSERT leaves the test early, so the next test does not
  // inherit the forced level.
  ~KernelGuard() { blake3::detail::force_kernel(99); }
};

// The digest that the b3sum program prints for `bytes`.
std::string b3sum(const std::vector<std::uint8_t>& bytes) {
  // The process id keeps test programs that run side by side from sharing a file. Calls within one
  // process reuse the name, so they must not overlap.
  const auto path = std::filesystem::temp_directory_path() /
                    ("blake3_test_" + std::to_string(::getpid()) + ".bin");
  {
    // The inner block closes and flushes the stream before b3sum opens the file; otherwise it
    // could hash only part of the bytes.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = "b3sum --no-names '" + path.string() + "'";
  std::string out;
  // If the pipe cannot be opened or the program does not run, `out` stays empty, which the callers
  // detect by its size.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  std::filesystem::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

TEST(Blake3, PublishedVectorsOnEveryKernel) {
  KernelGuard guard;
  for (int level = 0; level <= 3; ++level) {
    blake3::detail::force_kernel(level);
    for (const Vector& v : kVectors) {
      const auto input = pattern(v.len);
      EXPECT_EQ(blake3::to_hex(blake3::hash(input)), v.hex)
          << "length " << v.len << " kernel " << blake3::kernel_name();
      EXPECT_EQ(blake3::to_hex(blake3::hash_parallel(input)), v.hex) << "length " << v.len;
    }
  }
}

TEST(Blake3, MatchesB3sumAtKernelBoundariesOnEveryKernel) {
  KernelGuard guard;
  // Lengths on either side of a chunk (1 KiB), of a group of sixteen chunks and of the AVX-512
  // kernel's two interleaved groups (32 chunks), and past the first two chunk walks.
  constexpr std::size_t kKiB = 1024;
  constexpr std::size_t kLengths[] = {0,
                                      1,
                                      1023,
                                      1024,
                                      1025,
                                      2 * kKiB,
                                      16 * kKiB - 1,
                                      16 * kKiB,
                                      16 * kKiB + 1,
                                      31 * kKiB,
                                      32 * kKiB - 1,
                                      32 * kKiB,
                                      32 * kKiB + 1,
                                      33 * kKiB,
                                      64 * kKiB + 1,
                                      1024 * kKiB + 1};
  // One buffer serves all lengths as prefixes. Its size is the largest entry of kLengths, 1 MiB +
  // 1; a longer entry needs a larger buffer here, or the prefix copy runs past the end.
  const std::vector<std::uint8_t> input = xorshift_bytes(1024 * kKiB + 1);
  for (const std::size_t len : kLengths) {
    const std::vector<std::uint8_t> prefix(input.begin(),
                                           input.begin() + static_cast<std::ptrdiff_t>(len));
    const std::string expected = b3sum(prefix);
    // A digest of 32 bytes prints as 64 hex digits. Stopping here keeps an absent b3sum from
    // showing up as a wrong digest on every kernel.
    ASSERT_EQ(expected.size(), 64u) << "b3sum did not run";
    for (int level = 0; level <= 3; ++level) {
      blake3::detail::force_kernel(level);
      EXPECT_EQ(blake3::to_hex(blake3::hash(prefix)), expected)
          << "length " << len << " kernel " << blake3::kernel_name();
      EXPECT_EQ(blake3::to_hex(blake3::hash_parallel(prefix)), expected)
          << "length " << len << " kernel " << blake3::kernel_name() << ", parallel";
    }
  }
}

TEST(Blake3, MatchesB3sumOnRandomInputs) {
  KernelGuard guard;
  // The standard fixes this generator's output for a given seed, so a failing length and its data
  // come back on the next run.
  std::mt19937_64 rng(20261217);
  // Lengths around the chunk, segment (512 chunks) and batch boundaries, and a few at random.
  std::vector<std::size_t> lengths = {1024 * 16,       1024 * 17 + 5,   512 * 1024 - 1,
                                      512 * 1024,      512 * 1024 + 1,  1024 * 1024,
                                      3 * 512 * 1024 + 777, 5 * 512 * 1024, 2 * 1024 * 1024 + 64};
  // 3 << 20 is 3 MiB, so these lengths run from 0 to 3145727. They are drawn before any data, from
  // the same generator.
  for (int i = 0; i < 6; ++i) lengths.push_back(rng() % (3 << 20));
  for (std::size_t len : lengths) {
    std::vector<std::uint8_t> data(len);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::string expected = b3sum(data);
    ASSERT_EQ(expected.size(), 64u) << "b3sum did not run";
    for (int level = 0; level <= 3; ++level) {
      blake3::detail::force_kernel(level);
      EXPECT_EQ(blake3::to_hex(blake3::hash(data)), expected) << "length " << len;
    }
    // The loop leaves level 3 forced, so the automatic choice is restored before the parallel hash
    // runs.
    blake3::detail::force_kernel(99);
    EXPECT_EQ(blake3::to_hex(blake3::hash_parallel(data)), expected) << "length " << len;
  }
}
