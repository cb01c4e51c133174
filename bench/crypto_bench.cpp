// The program's SHA-256 and AES-128 work beside OpenSSL doing the same work.
// Each work item runs as "<work>/kwem" and "<work>/openssl"; a table of time
// ratios follows the results. When OPENSSL_ia32cap is not set, the program
// runs its AES items a second time in a child process with AES-NI masked, so
// OpenSSL's software code is measured too.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kwem/aes.h"
#include "kwem/sha256.h"

namespace {

namespace aes = kwem::aes;
namespace sha = kwem::sha256;
using Bytes = std::vector<std::uint8_t>;

// The leading ~ tells OpenSSL to clear these bits from the capabilities it detects and to keep the
// others.
constexpr const char* kMaskAesNi = "~0x200000200000000";
// 4194304 bytes, a whole number of 16-byte blocks and of 8192-byte parts (512); the loops below
// handle no remainder.
constexpr size_t kCbcBytes = 4 << 20;

// The same seed gives the same bytes, which is how both sides of a work item get equal input: seed
// 3 is the AES key on either side, 5 the CBC ciphertext, 6 its initialisation vector.
Bytes random_bytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = std::uint8_t(rng());
  return bytes;
}

// ---- The login: two digests of the user name, six of the password chain.

void kwem_digest(sha::SHA256_CTX& ctx, std::uint8_t* data, int len, std::uint8_t* out) {
  sha::sha256_init(&ctx);
  // The length is narrowed to 16 bits signed, so `len` may not exceed 32767; 255 is the largest
  // used here.
  sha::sha256_update(&ctx, sha::byte_ptr(data), std::int16_t(len));
  sha::sha256_final(&ctx, sha::byte_ptr(out));
}

// With SHA-256's padding, 255 bytes fill five 64-byte blocks and 32 bytes fill one, so a round
// costs 6 blocks for the user name and 10 for the password, 16 in all. login_openssl must keep the
// same sequence for the ratio to mean anything.
void login_kwem(benchmark::State& s) {
  Bytes user = random_bytes(255, 1), pass = random_bytes(255, 2);
  std::uint8_t hash[32], uCheck[32], pCheck[32];
  sha::SHA256_CTX ctx;
  for (auto _ : s) {
    kwem_digest(ctx, user.data(), 255, hash);
    kwem_digest(ctx, hash, 32, uCheck);
    kwem_digest(ctx, pass.data(), 255, hash);
    kwem_digest(ctx, hash, 32, pCheck);
    for (int i = 1; i <= 4; ++i) kwem_digest(ctx, pCheck, 32, pCheck);
    benchmark::DoNotOptimize(uCheck);
    benchmark::DoNotOptimize(pCheck);
  }
}

void login_openssl(benchmark::State& s) {
  Bytes user = random_bytes(255, 1), pass = random_bytes(255, 2);
  std::uint8_t hash[32], uCheck[32], pCheck[32];
  // Fetched once outside the timed loop, so that looking up the algorithm is not charged to each
  // digest.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  auto digest = [&](const std::uint8_t* data, size_t len, std::uint8_t* out) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data, len);
    EVP_DigestFinal_ex(ctx, out, nullptr);
  };
  for (auto _ : s) {
    digest(user.data(), 255, hash);
    digest(hash, 32, uCheck);
    digest(pass.data(), 255, hash);
    digest(hash, 32, pCheck);
    for (int i = 1; i <= 4; ++i) digest(pCheck, 32, pCheck);
    benchmark::DoNotOptimize(uCheck);
    benchmark::DoNotOptimize(pCheck);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

// ---- AES-128 decryption.

aes::aes_key kwem_key(const Bytes& bytes) {
  aes::aes_key key;
  for (int i = 0; i < 4; ++i) {
    // Packs each four bytes into two big-endian halves: 12 34 56 78 (hex) become {0x1234, 0x5678}.
    // OpenSSL gets the same bytes unpacked.
    key[i] = {std::uint16_t(bytes[4 * i] << 8 | bytes[4 * i + 1]),
              std::uint16_t(bytes[4 * i + 2] << 8 | bytes[4 * i + 3])};
  }
  return key;
}

// The caller owns the context and must free it. An empty `iv` is for ECB, which has none; with
// padding off, EVP_DecryptUpdate gives out each whole block at once.
EVP_CIPHER_CTX* openssl_decryptor(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

// aesDecrypt takes no arguments: key and block live in the aes namespace, so both are set up
// before the loop. Each round decrypts the result of the last, as block_openssl does by working in
// place.
void block_kwem(benchmark::State& s) {
  aes::keyExpansion(kwem_key(random_bytes(16, 3)));
  const Bytes block = random_bytes(16, 4);
  std::copy(block.begin(), block.end(), aes::state.begin());
  for (auto _ : s) {
    aes::aesDecrypt();
    benchmark::DoNotOptimize(aes::state);
  }
  aes::clearKeys();
}

void block_openssl(benchmark::State& s) {
  EVP_CIPHER_CTX* ctx = openssl_decryptor(EVP_aes_128_ecb(), random_bytes(16, 3), {});
  Bytes block = random_bytes(16, 4);
  int length = 0;
  for (auto _ : s) {
    EVP_DecryptUpdate(ctx, block.data(), &length, block.data(), 16);
    benchmark::DoNotOptimize(block.data());
  }
  EVP_CIPHER_CTX_free(ctx);
}

// 4 MiB in place under one key: `decrypt(data, chain)` decrypts the buffer,
// starting from a fresh chaining value each round.
template <class Decrypt>
void cbc_kwem_rounds(benchmark::State& s, Decrypt decrypt) {
  const Bytes ciphertext = random_bytes(kCbcBytes, 5);
  const Bytes iv = random_bytes(16, 6);
  Bytes data(kCbcBytes);
  aes::keyExpansion(kwem_key(random_bytes(16, 3)));
  for (auto _ : s) {
    // Decryption overwrites the buffer, so the ciphertext has to be restored every round; the
    // pause keeps that copy out of the measured time.
    s.PauseTiming();
    data = ciphertext;
    std::uint8_t chain[16];
    std::copy(iv.begin(), iv.end(), chain);
    s.ResumeTiming();
    decrypt(data, chain);
    benchmark::DoNotOptimize(data.data());
  }
  aes::clearKeys();
  s.SetBytesProcessed(std::int64_t(s.iterations()) * std::int64_t(kCbcBytes));
}

// The caller chaining block by block, as the encrypted viewer once did.
void cbc_kwem(benchmark::State& s) {
  cbc_kwem_rounds(s, [](Bytes& data, std::uint8_t* chain) {
    for (size_t pos = 0; pos < data.size(); pos += 16) {
      std::uint8_t* block = data.data() + pos;
      std::uint8_t nextiv[16];
      // The ciphertext block must be saved before it is overwritten, because the next block's
      // plaintext is XORed with it.
      std::memcpy(nextiv, block, 16);
      std::memcpy(aes::state.data(), block, 16);
      aes::aesDecrypt();
      for (int i = 0; i < 16; ++i) block[i] = aes::state[i] ^ chain[i];
      std::memcpy(chain, nextiv, 16);
    }
  });
}

// The same on the portable path, which builds without SSSE3 run.
void cbc_kwem_portable(benchmark::State& s) {
  aes::internal::usePath(aes::internal::Path::portable);
  cbc_kwem(s);
  // The path choice is shared by the whole process; without this, benchmarks run later would stay
  // on the portable path.
  aes::internal::useFastestPath();
}

// In 8192-byte parts through aesDecryptCbc, as the encrypted viewer now
// decrypts its chunks, on the given path.
void cbc_kwem_multi(benchmark::State& s, aes::internal::Path path) {
  if (!aes::internal::usePath(path)) {
    s.SkipWithError("this processor lacks the path");
    return;
  }
  cbc_kwem_rounds(s, [](Bytes& data, std::uint8_t* chain) {
    constexpr size_t kPart = 8192;
    for (size_t pos = 0; pos < data.size(); pos += kPart) {
      // 512 blocks a call, with the one `chain` array handed on from part to part.
      aes::aesDecryptCbc(data.data() + pos, kPart / 16, chain);
    }
  });
  aes::internal::useFastestPath();
}

void cbc_openssl(benchmark::State& s) {
  const Bytes ciphertext = random_bytes(kCbcBytes, 5);
  const Bytes iv = random_bytes(16, 6), key = random_bytes(16, 3);
  Bytes data(kCbcBytes);
  EVP_CIPHER_CTX* ctx = openssl_decryptor(EVP_aes_128_cbc(), key, iv);
  int length = 0;
  for (auto _ : s) {
    s.PauseTiming();
    data = ciphertext;
    // Null cipher and key keep those already set; only the vector is replaced, or the chain would
    // go on from the previous round.
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    s.ResumeTiming();
    EVP_DecryptUpdate(ctx, data.data(), &length, data.data(), int(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  s.SetBytesProcessed(std::int64_t(s.iterations()) * std::int64_t(kCbcBytes));
}

// Prints the results as usual, then kwem's time over OpenSSL's per work item.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps each item's time per iteration: the median when repetitions give one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Of the aggregates only the median counts; a mean or standard deviation would spoil the
      // table.
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.str();
      const auto slash = name.rfind('/');
      // Splits at the last slash: "cbc 4 MiB/kwem portable" is item "cbc 4 MiB", side "kwem
      // portable".
      auto& time = times_[name.substr(0, slash)][name.substr(slash + 1)];
      // Single runs overwrite each other until a median arrives, which then stays. The time is in
      // the benchmark's own unit, so both sides of an item must be registered with the same one.
      if (median || !time.second) time = {run.GetAdjustedRealTime(), median};
    }
  }
  void Finalize() override {
    const char* caps = std::getenv("OPENSSL_ia32cap");
    std::printf(
        "\nkwem time / OpenSSL time (OpenSSL %s):\n",
        caps ? (std::string("with OPENSSL_ia32cap=") + caps).c_str() : "with all CPU features");
    for (const auto& [work, times] : times_) {
      // Only the sides named exactly "kwem" and "openssl" are compared; the portable and
      // multi-block variants appear in the results above alone. A filter may also have left out a
      // side.
      if (times.count("kwem") && times.count("openssl")) {
        std::printf("  %-16s %10.2f\n", work.c_str(),
                    times.at("kwem").first / times.at("openssl").first);
      }
    }
    std::fflush(stdout);
    ConsoleReporter::Finalize();
  }

 private:
  // work -> side -> (time, whether it is a median)
  std::map<std::string, std::map<std::string, std::pair<double, bool>>> times_;
};

// Runs this program again with AES-NI masked for OpenSSL, AES items only.
int run_without_aes_ni(int argc, char** argv) {
  // Text still in the buffer would otherwise appear after the child's output.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // OpenSSL reads the variable when it starts up, hence a new process instead of a switch in
    // this one. Its presence also keeps the child from starting a further run.
    setenv("OPENSSL_ia32cap", kMaskAesNi, 1);
    std::vector<char*> args(argv, argv + argc);
    std::string filter = "--benchmark_filter=^(aes block|cbc 4 MiB)/";
    // Added last, so that it overrides a filter from the original command line. The string must
    // stay alive until execv.
    args.push_back(filter.data());
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    std::perror("crypto_bench: re-run");
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) < 0) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool first_run = std::getenv("OPENSSL_ia32cap") == nullptr;
  benchmark::RegisterBenchmark("login digests/kwem", login_kwem);
  benchmark::RegisterBenchmark("login digests/openssl", login_openssl);
  benchmark::RegisterBenchmark("aes block/kwem", block_kwem);
  benchmark::RegisterBenchmark("aes block/openssl", block_openssl);
  benchmark::RegisterBenchmark("cbc 4 MiB/kwem", cbc_kwem)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("cbc 4 MiB/kwem portable", cbc_kwem_portable)
      ->Unit(benchmark::kMillisecond);
  // Every path is registered, and cbc_kwem_multi reports an error for those the processor lacks.
  for (const auto path : aes::internal::kPaths) {
    benchmark::RegisterBenchmark(
        (std::string("cbc 4 MiB/kwem multi-block ") + aes::internal::name(path)).c_str(),
        cbc_kwem_multi, path)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("cbc 4 MiB/openssl", cbc_openssl)->Unit(benchmark::kMillisecond);

  // Initialize removes the flags it recognises from argv, so they are copied first for the second
  // run to get the same ones.
  std::vector<char*> original(argv, argv + argc);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return first_run ? run_without_aes_ni(int(original.size()), original.data()) : 0;
}
