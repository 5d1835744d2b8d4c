// Throughput of the byte logic on 1 MiB inputs, beside memcpy of the same size.
// Run: cmake --build build --target bench_codec && build/bench/bench_codec
//
// The aim is every form at least 100 times the rate at which the Received
// pane shows its output: compare with the MB/s of the slices that
// build/bench/bench_receive prints for random bytes in hex (b) and for text (a, c).

#include "bytecodec.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <cstring>

namespace {

const int inputSize = 1 << 20;

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(0xc0dec);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The input repeated up to `size` bytes.
QByteArray repeated(const char *pattern, int size)
{
    QByteArray line;
    line.reserve(size);
    while (line.size() < size)
        line.append(pattern);
    line.truncate(size);
    return line;
}

// Nothing but escapes: the encoder's slowest path.
QByteArray escapesOnly(int size)
{
    QByteArray line;
    line.reserve(size);
    while (line.size() + 3 <= size)
        line.append("%7f");
    while (line.size() < size)
        line.append('x');
    return line;
}

void finish(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * inputSize);
}

void BM_memcpy(benchmark::State &state)
{
    const QByteArray source = randomBytes(inputSize);
    QByteArray target(inputSize, Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(target.data(), source.constData(), size_t(inputSize));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void encode(benchmark::State &state, const QByteArray &line)
{
    for (auto _ : state) {
        retdata record = ByteCodec::encodeEscapes(line, line.size());
        benchmark::DoNotOptimize(record);
    }
    finish(state);
}

// Text only; text with a line end escaped now and then, as a user types it;
// an escape or "%%" every few characters; nothing but escapes.
void BM_encodePlainText(benchmark::State &state)
{
    encode(state, repeated("Hello, world. ", inputSize));
}
void BM_encodeTypedLine(benchmark::State &state)
{
    encode(state, repeated("Hello, server: ping 42%0d%0a", inputSize));
}
void BM_encodeDenseMix(benchmark::State &state)
{
    encode(state, repeated("Hello %0d%0A%%world%41", inputSize));
}
void BM_encodeEscapesOnly(benchmark::State &state)
{
    encode(state, escapesOnly(inputSize));
}

void BM_hexForm(benchmark::State &state)
{
    const QByteArray bytes = randomBytes(inputSize);
    for (auto _ : state) {
        QByteArray text = ByteCodec::hexForm(bytes, '\n');
        benchmark::DoNotOptimize(text);
    }
    finish(state);
}

void BM_textForm(benchmark::State &state)
{
    const QByteArray bytes = randomBytes(inputSize);
    for (auto _ : state) {
        QByteArray text = ByteCodec::textForm(bytes);
        benchmark::DoNotOptimize(text);
    }
    finish(state);
}

} // namespace

BENCHMARK(BM_memcpy);
BENCHMARK(BM_encodePlainText);
BENCHMARK(BM_encodeTypedLine);
BENCHMARK(BM_encodeDenseMix);
BENCHMARK(BM_encodeEscapesOnly);
BENCHMARK(BM_hexForm);
BENCHMARK(BM_textForm);

BENCHMARK_MAIN();
