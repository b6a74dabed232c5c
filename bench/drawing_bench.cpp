// A pasted drawing rendered into the picture a channel shows: a 20,000 x
// 10,000 SVG drawing scaled to 5,000 x 2,500 on white, beside QSvgRenderer
// rendering the same drawing into a plain white QImage of that size.
// Counters: qsvg_ms and vs_qsvg (ours over the peer's time).

#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/run_beside.h"
#include "document/zarn_doc_url.h"

namespace {

const QByteArray& Drawing() {
  static const QByteArray svg(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"10000\">"
      "<rect x=\"0\" y=\"0\" width=\"10000\" height=\"10000\" fill=\"#c03020\"/>"
      "<circle cx=\"15000\" cy=\"5000\" r=\"4000\" fill=\"#2040c0\"/>"
      "<path d=\"M 1000 9000 L 19000 1000\" stroke=\"#000\" stroke-width=\"80\"/></svg>");
  return svg;
}

void BM_DrawingToPicture(benchmark::State& state) {
  QMimeData data;
  data.setData("image/svg+xml", Drawing());
  QImage picture;
  bench_support::RunBeside(
      state, [&] { return ZarnDoc::RenderClipboardDrawing(data, picture) && picture.width() == 5000; },
      [&] {
        QSvgRenderer renderer(Drawing());
        QImage plain(5000, 2500, QImage::Format_RGB32);
        plain.fill(Qt::white);
        QPainter painter(&plain);
        renderer.render(&painter);
      },
      "qsvg", "the drawing was refused");
}

}  // namespace

BENCHMARK(BM_DrawingToPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
