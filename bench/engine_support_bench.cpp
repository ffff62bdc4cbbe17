// Hot paths of the engine support library: digests and ciphers of page buffers, record
// digests one by one, in batches per lane implementation and through OpenSSL, key
// comparisons, LIKE on long texts, walks over record bitmaps, and filter expressions
// parsed, and evaluated per record as given and as prepared.
#include <benchmark/benchmark.h>
// OpenSSL's one-call MD5 is deprecated in 3.0 but is its fastest path, so it is measured too.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {
namespace {

void BM_MD5Page(benchmark::State& state) {
  std::vector<uint8_t> page(size_t(state.range(0)), 0x5A);
  TMD5Digest digest;
  for (auto _ : state) {
    MD5Buffer(page.data(), page.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5Page)->Arg(4096);

// The record hash: the bytes of a record image after its 25-byte header, so the input starts
// at an odd address. Sizes: a short record and a typical program row.
void BM_MD5Record(benchmark::State& state) {
  constexpr size_t kHeader = 25;
  std::vector<uint8_t> image(kHeader + size_t(state.range(0)));
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 1);
  TMD5Digest digest;
  for (auto _ : state) {
    MD5Buffer(image.data() + kHeader, image.size() - kHeader, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5Record)->Arg(55)->Arg(720);

// Records of range(1) bytes behind their headers, 64 to a batch, hashed by the batch
// implementation range(0) (skipped when the CPU lacks it); time per record.
constexpr size_t kBatchRecords = 64;

struct TRecordBatch {
  std::vector<uint8_t> Images;
  std::vector<TMD5Input> Inputs;
  std::vector<TMD5Digest> Digests = std::vector<TMD5Digest>(kBatchRecords);
  explicit TRecordBatch(size_t length) : Images(kBatchRecords * (25 + length)) {
    for (size_t i = 0; i < Images.size(); ++i) Images[i] = uint8_t(i * 13 + 1);
    for (size_t k = 0; k < kBatchRecords; ++k) Inputs.push_back({Images.data() + k * (25 + length) + 25, length});
  }
};

// Records per second, and the time per record as a counter of its own.
void CountRecords(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations() * kBatchRecords));
  state.counters["per_record"] = benchmark::Counter(double(state.iterations() * kBatchRecords),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MD5RecordBatch(benchmark::State& state) {
  const auto& impl = MD5BatchImplementations()[size_t(state.range(0))];
  state.SetLabel(impl.Name);
  if (!impl.Supported()) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  TRecordBatch batch(size_t(state.range(1)));
  for (auto _ : state) {
    impl.Hash(batch.Inputs.data(), batch.Digests.data(), kBatchRecords, impl.FewestLanes);
    benchmark::DoNotOptimize(batch.Digests.data());
  }
  CountRecords(state);
}
BENCHMARK(BM_MD5RecordBatch)->ArgsProduct({{0, 1, 2}, {684, 1024}});

// The same records through OpenSSL: its one-call MD5, and EVP with the digest fetched once.
void BM_MD5RecordOpenSsl(benchmark::State& state) {
  TRecordBatch batch(size_t(state.range(1)));
  const bool evp = state.range(0) == 1;
  state.SetLabel(evp ? "openssl EVP" : "openssl MD5");
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  for (auto _ : state) {
    for (size_t k = 0; k < kBatchRecords; ++k) {
      auto* out = reinterpret_cast<unsigned char*>(&batch.Digests[k]);
      if (evp) {
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, batch.Inputs[k].Data, batch.Inputs[k].Count);
        EVP_DigestFinal_ex(context, out, nullptr);
      } else {
        MD5(static_cast<const unsigned char*>(batch.Inputs[k].Data), batch.Inputs[k].Count, out);
      }
    }
    benchmark::DoNotOptimize(batch.Digests.data());
  }
  EVP_MD_CTX_free(context);
  EVP_MD_free(md);
  CountRecords(state);
}
BENCHMARK(BM_MD5RecordOpenSsl)->ArgsProduct({{0, 1}, {684, 1024}});

void BM_BlowfishPage(benchmark::State& state) {
  auto context = std::make_unique<TBlowfishContext>();
  TMD5Digest key;
  MD5String("password", key);
  BlowfishInit(*context, &key, sizeof key);
  std::vector<uint8_t> page(size_t(state.range(0)), 0x5A);
  for (auto _ : state) {
    for (size_t i = 0; i + 8 <= page.size(); i += 8)
      BlowfishEncryptBlockCBC(*context, &page[i], &page[i]);
    BlowfishReset(*context);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishPage)->Arg(4096);

void BM_BlowfishKeySchedule(benchmark::State& state) {
  auto context = std::make_unique<TBlowfishContext>();
  const uint8_t key[16] = {1, 2, 3};
  for (auto _ : state) {
    BlowfishInit(*context, key, sizeof key);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishKeySchedule);

// Key fields of 20 characters differing at the end; locale 0 and German (0x0407).
void BM_CompareStringKeys(benchmark::State& state) {
  const auto locale = uint32_t(state.range(0));
  const std::string a = "Mueller-Luedenscheid1", b = "Mueller-Luedenscheid2";
  for (auto _ : state)
    benchmark::DoNotOptimize(CompareStringsByLocale(locale, a.c_str(), b.c_str(), false, 20));
}
BENCHMARK(BM_CompareStringKeys)->Arg(0)->Arg(0x0407);

void BM_LikeManyWildcards(benchmark::State& state) {
  const std::string text(size_t(state.range(0)), 'a');
  const std::string pattern = "%a%a%a%a%a%a%a%a%b";
  for (auto _ : state) benchmark::DoNotOptimize(LikeMatch(0, text, pattern));
}
BENCHMARK(BM_LikeManyWildcards)->Arg(1000)->Arg(10000);

void BM_SparseWalk(benchmark::State& state) {
  TVARNEXSparseBitmap bits;
  bits.SetBitCount(1 << 24);
  for (int32_t n = 1; n < (1 << 24); n += int32_t(state.range(0))) bits.SetBit(n);
  for (auto _ : state) {
    int64_t walked = 0;
    for (int32_t n = 0; bits.NextBitSet(n);) ++walked;
    benchmark::DoNotOptimize(walked);
  }
}
BENCHMARK(BM_SparseWalk)->Arg(7)->Arg(100000);

// A record lock set and cleared again, record after record (one lock held at a time).
void BM_SparseSetClear(benchmark::State& state) {
  TVARNEXSparseBitmap bits;
  bits.SetBitCount(1 << 24);
  int32_t n = 0;
  for (auto _ : state) {
    n = n % 100000 + 1;
    bits.SetBit(n);
    bits.ClearBit(n);
  }
  benchmark::DoNotOptimize(bits.TotalBitsSet());
}
BENCHMARK(BM_SparseSetClear);

const char kFilter[] = "Name LIKE 'Sm%' AND Age > 30 OR UPPER(City) = 'BERLIN'";

TVARNEXExprToken* ParseFilter() {
  TVARNEXExprParser parser(nullptr);
  parser.SetExpression(kFilter);
  parser.NextToken();
  return parser.ParseExpression1(pmAllowExtPredicates);
}

void BM_ParseFilter(benchmark::State& state) {
  for (auto _ : state) {
    TVARNEXExprToken* root = ParseFilter();
    benchmark::DoNotOptimize(root);
    FreeExpression(root);
  }
}
BENCHMARK(BM_ParseFilter);

// One record per iteration; argument 1 evaluates the prepared tree.
void BM_EvaluateFilter(benchmark::State& state) {
  auto columns = [](TVARNEXExprToken* t) {
    const std::string& n = t->FieldName();
    if (n == "Age") {
      t->SetDataType(dtInteger);
      t->SetDataSize(4);
    } else {
      t->SetDataType(dtString);
      t->SetDataSize(31);
    }
    return true;
  };
  auto load = [](void*, TVARNEXExprToken* t) {
    const std::string& n = t->FieldName();
    if (n == "Age") {
      const int32_t age = 42;
      std::memcpy(t->Value(), &age, 4);
    } else {
      const char* text = n == "Name" ? "Smithson" : "Berlin";
      std::memcpy(t->Value(), text, std::strlen(text) + 1);
    }
  };
  TVARNEXExprToken* root = ParseFilter();
  TVARNEXExprVerifier verifier(nullptr);
  verifier.SetOnVerifyField(columns);
  verifier.VerifyExpression(root, true, true, false);
  TVARNEXExprToken* prepared = PrepareFilterExpression(root, 0, false, false, load);
  TVARNEXExprToken* tree = state.range(0) ? prepared : root;
  for (auto _ : state) {
    EvaluateExpression(tree, nullptr, 0, load);
    benchmark::DoNotOptimize(tree->Value()[0]);
  }
  FreeExpression(root);
  FreeExpression(prepared);
}
BENCHMARK(BM_EvaluateFilter)->Arg(0)->Arg(1);

}  // namespace
}  // namespace varnex
