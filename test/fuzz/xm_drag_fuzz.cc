// libFuzzer target for the readers of the Motif drag records other clients
// write: the targets table on the shared drag window and a target's
// receiver info.  Both must stay inside the bytes however their counts and
// sizes lie; a table read as usable holds exactly what its size says, and
// written back in host order reads the same.  `make check' only compiles it
// (`make fuzz-build'); `scripts/fuzz-run BUILD-DIR' runs it from
// xm_drag_corpus.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xterm-dnd-motif.h"
#include "xterm-dnd.h"

namespace {

void check_table(const uint8_t *data, size_t size) {
  xm_targets_table_header h;
  xm_targets_table_rec **recs;
  if (!xm_parse_targets_table(data, size, &h, &recs)) {
    if (recs) abort();
    return;
  }
  size_t total = XM_TARGETS_TABLE_HEADER_SIZE;
  for (int i = 0; i < h.target_list_count; i++) total += 2 + 4 * size_t(recs[i]->n_targets);
  if (total != h.total_data_size || total > size) abort();
  // Back in host order, byte for byte what a host-order table held.
  auto *out = static_cast<uint8_t *>(malloc(total));
  xm_targets_table_header host = h;
  host.byte_order = XM_BYTE_ORDER_CUR_FIRST;
  size_t at = xm_put_targets_table_header(&host, out);
  for (int i = 0; i < h.target_list_count; i++) at += xm_put_targets_rec(recs[i], out + at);
  if (at != total) abort();
  if (data[0] == XM_BYTE_ORDER_CUR_FIRST && memcmp(out, data, total) != 0) abort();
  xm_targets_table_header again;
  xm_targets_table_rec **recs2;
  if (!xm_parse_targets_table(out, total, &again, &recs2)) abort();
  if (again.target_list_count != h.target_list_count) abort();
  for (int i = 0; i < h.target_list_count; i++) {
    int n = recs[i]->n_targets;
    if (recs2[i]->n_targets != n || memcmp(recs2[i]->targets, recs[i]->targets, 4 * size_t(n)) != 0) abort();
    // Looked up, a list is found at its place or at an equal earlier one.
    auto *atoms = static_cast<Atom *>(malloc((n ? n : 1) * sizeof(Atom)));
    for (int j = 0; j < n; j++) atoms[j] = recs[i]->targets[j];
    int found = xm_find_targets_table_idx(&h, recs, atoms, n);
    if (found < 0 || found > i || recs[found]->n_targets != n ||
        memcmp(recs[found]->targets, recs[i]->targets, 4 * size_t(n)) != 0)
      abort();
    free(atoms);
  }
  xm_free_targets_table(recs2, again.target_list_count);
  xm_free_targets_table(recs, h.target_list_count);
  free(out);
}

void check_receiver_info(const uint8_t *data, size_t size) {
  xm_drag_receiver_info rec;
  bool read = xm_parse_drag_receiver_info(data, size, &rec);
  if (read != (size >= 16 && data[1] == 0)) abort();
  if (read && rec.protocol_style != data[2]) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly SIZE bytes, so that the sanitizer sees any overread.
  auto *copy = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (size) memcpy(copy, data, size);
  check_table(copy, size);
  check_receiver_info(copy, size);
  if (size >= 20) {
    uint16_t flags;
    xm_parse_drop_reply(copy, &flags);
  }
  free(copy);
  return 0;
}
