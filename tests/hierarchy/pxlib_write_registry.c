/* Writes a small institution registry (the RSchool layout) with pxlib, as another program would:
 * pxlib_write_registry FILE. Texts are cp1251. Run as a child: pxlib may crash instead of failing. */
#include <paradox.h>
#include <stdlib.h>
#include <string.h>

/* The length is in bytes as stored in the record, so it is also the step from one field to the
   next. */
struct field { const char* name; char type; int len; };

/* The order fixes the record layout: Nname starts at byte 12, after three fields of 4 bytes, and
   the 24 lengths add up to a record of 1411 bytes. */
static const struct field kFields[] = {
    {"School_id", pxfLong, 4},   {"School_date", pxfDate, 4}, {"Parent_id", pxfLong, 4},   {"Nname", pxfAlpha, 200},
    {"Zname", pxfAlpha, 200},    {"Rname", pxfAlpha, 200},    {"Local_name", pxfAlpha, 100}, {"Rectorat", pxfAlpha, 40},
    {"Dir_post", pxfAlpha, 32},  {"Dir_pib", pxfAlpha, 80},   {"Type", pxfShort, 2},       {"Address", pxfAlpha, 200},
    {"Resp_pib", pxfAlpha, 80},  {"Resp_phone", pxfAlpha, 12}, {"Resp_fax", pxfAlpha, 12}, {"Resp_email", pxfAlpha, 100},
    {"Www", pxfAlpha, 100},      {"Region_id", pxfAlpha, 2},  {"District_id", pxfAlpha, 8}, {"Ministry_id", pxfAlpha, 2},
    {"Stamp_id", pxfAlpha, 12},  {"History", pxfAlpha, 1},    {"Seal_id", pxfAlpha, 12},   {"Synonym_id", pxfLong, 4},
};
enum { kCount = sizeof kFields / sizeof kFields[0] };

/* Exit codes tell the failures apart: 2 for a wrong argument count, 3 when the file cannot be
   created, 4 when a record is not written. */
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pxdoc_t* doc = PX_new();
    /* The array comes from the document's allocator and is not freed here, because PX_create_file
       hands it to the document. */
    pxfield_t* fields = (pxfield_t*)doc->malloc(doc, kCount * sizeof(pxfield_t), "fields");
    int size = 0;
    for (int i = 0; i < kCount; ++i) {
        fields[i].px_fname = strdup(kFields[i].name);
        fields[i].px_ftype = kFields[i].type;
        fields[i].px_flen = kFields[i].len;
        fields[i].px_fdc = 0;
        size += kFields[i].len;
    }
    if (PX_create_file(doc, fields, kCount, argv[1], pxfFileTypNonIndexDB) < 0) return 3;
    PX_set_value(doc, "codepage", 1251);
    /* "Ліцей № 1" and "Гімназія" in cp1251 */
    const char* names[] = {"\xCB\xB3\xF6\xE5\xE9 \xB9 1", "\xC3\xB3\xEC\xED\xE0\xE7\xB3\xFF"};
    for (int r = 0; r < 2; ++r) {
        /* Zeroed memory matters: fields that get no value below stay all zero, which Paradox reads
           as blank. */
        char* data = calloc(1, (size_t)size);
        int at = 0;
        for (int i = 0; i < kCount; ++i) {
            const struct field* f = &kFields[i];
            char* p = data + at;
            if (!strcmp(f->name, "School_id")) PX_put_data_long(doc, p, 4, 900 + r);
            else if (!strcmp(f->name, "School_date")) PX_put_data_long(doc, p, 4, (int)(PX_GregorianToSdn(2021, 9, 1) - 1721425));
            else if (!strcmp(f->name, "Type")) PX_put_data_short(doc, p, 2, 1);
            else if (!strcmp(f->name, "Nname") || !strcmp(f->name, "Zname") || !strcmp(f->name, "Rname"))
                PX_put_data_alpha(doc, p, f->len, (char*)names[r]);
            else if (!strcmp(f->name, "Region_id")) PX_put_data_alpha(doc, p, f->len, "01");
            else if (!strcmp(f->name, "History")) PX_put_data_alpha(doc, p, f->len, "0");
            /* Advances for unset fields too, otherwise the later values would land at wrong
               offsets. */
            at += f->len;
        }
        if (PX_put_record(doc, data) < 0) return 4;
        free(data);
    }
    PX_close(doc);
    PX_delete(doc);
    return 0;
}
