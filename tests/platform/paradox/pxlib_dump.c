/* Dumps a Paradox table through pxlib, for the tests' independent check of our writer.
   Runs as a child process: pxlib may crash on input it dislikes.
   Usage: pxlib_dump table.db [memo.mb] [index.px]
   Output: "N records fields", then per record "R", then per field one line:
   "-" (NULL), "I value", "D value" (%.17g) or "S hex" (raw bytes). */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>

static void onError(pxdoc_t *p, int type, const char *msg, void *data) {
    (void)p; (void)type; (void)data;
    fprintf(stderr, "pxlib: %s\n", msg);
}

static void hex(const char *s, int n) {
    for (int i = 0; i < n; ++i) printf("%02x", (unsigned char)s[i]);
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    pxdoc_t *doc = PX_new2(onError, NULL, NULL, NULL);
    if (!doc || PX_open_file(doc, argv[1]) < 0) return 3;
    if (argc > 2 && argv[2][0] && PX_set_blob_file(doc, argv[2]) < 0) return 4;
    if (argc > 3 && argv[3][0]) {
        pxdoc_t *index = PX_new2(onError, NULL, NULL, NULL);
        if (!index || PX_open_file(index, argv[3]) < 0) return 5;
        if (PX_read_primary_index(index) < 0) return 6;
        if (PX_add_primary_index(doc, index) < 0) return 7;
    }
    int n = PX_get_num_records(doc), nf = PX_get_num_fields(doc);
    printf("N %d %d\n", n, nf);
    for (int r = 0; r < n; ++r) {
        pxval_t **vals = PX_retrieve_record(doc, r);
        if (!vals) return 8;
        printf("R\n");
        for (int f = 0; f < nf; ++f) {
            pxval_t *v = vals[f];
            if (v->isnull) printf("-\n");
            else switch (v->type) {
            case pxfAlpha: case pxfMemoBLOb: case pxfBLOb: case pxfGraphic: case pxfFmtMemoBLOb: case pxfOLE: case pxfBytes:
                printf("S "); hex(v->value.str.val, v->value.str.len); printf("\n"); break;
            case pxfNumber: case pxfCurrency: case pxfTimestamp:
                printf("D %.17g\n", v->value.dval); break;
            default:
                printf("I %ld\n", v->value.lval); break;
            }
            FREE_PXVAL(doc, v);
        }
        doc->free(doc, vals);
    }
    PX_close(doc);
    PX_delete(doc);
    return 0;
}
