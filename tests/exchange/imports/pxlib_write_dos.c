/* Writes the DOS-era tables nd.db and dp.db with pxlib, as another program would:
 * pxlib_write_dos FOLDER. The rows are those the DOS import test writes with our own writer;
 * texts are cp866 and the header says so. A field left zero is empty. Run as a child: pxlib may
 * crash instead of failing. */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct field { const char* name; char type; int len; };

/* The lengths place the fields at offsets 0, 8, 10, 265 and 520 in a record of 521 bytes. main
   uses these offsets as plain numbers, so a change here must be repeated there. */
static const struct field kNd[] = {
    {"Parent", pxfAlpha, 8}, {"Child", pxfShort, 2}, {"Name", pxfAlpha, 255}, {"EName", pxfAlpha, 255}, {"NDType", pxfAlpha, 1},
};
/* Offsets 0, 8, 10, 18, 38, 138, 142 and 143, in a record of 144 bytes. */
static const struct field kDp[] = {
    {"ND", pxfAlpha, 8},    {"NGroup", pxfShort, 2}, {"PN", pxfNumber, 8}, {"SV", pxfAlpha, 20},
    {"PIB", pxfAlpha, 100}, {"BDate", pxfDate, 4},   {"Sex", pxfAlpha, 1}, {"DClass", pxfAlpha, 1},
};

/* There is no member for EName, so that field stays blank in the table. */
struct ndRow { const char* parent; int child; const char* name; const char* type; };
/* Parent strings together two-digit child numbers: child 5 of "01" is the parent "0105", and child
   1 of "0106" is "010601". In the texts, a hex escape must not be followed directly by a hex
   digit, which C would read as part of the escape. */
static const struct ndRow kNdRows[] = {
    /* Лицей;Петренко П.П.;;Директор;0512 */
    {"01", 5, "\x8B\xA8\xE6\xA5\xA9;\x8F\xA5\xE2\xE0\xA5\xAD\xAA\xAE \x8F.\x8F.;;\x84\xA8\xE0\xA5\xAA\xE2\xAE\xE0;0512", "4"},
    {"01", 6, NULL, "3"},
    /* Економичний */
    {"0106", 1, "\x85\xAA\xAE\xAD\xAE\xAC\xA8\xE7\xAD\xA8\xA9", "5"},
    {"0106", 2, NULL, "5"},
    /* 12.xЕкономика/бакалавр;прим;30.06.01;;Д;2001 */
    {"0105", 1, "12.x\x85\xAA\xAE\xAD\xAE\xAC\xA8\xAA\xA0/\xA1\xA0\xAA\xA0\xAB\xA0\xA2\xE0;\xAF\xE0\xA8\xAC;30.06.01;;\x84;2001", "6"},
    /* 2.xПраво;;01.07.2002;;;2002 */
    {"0105", 2, "2.x\x8F\xE0\xA0\xA2\xAE;;01.07.2002;;;2002", "6"},
    /* 5.xФизика;;01.07.2003;;; */
    {"010601", 1, "5.x\x94\xA8\xA7\xA8\xAA\xA0;;01.07.2003;;;", "6"},
    /* 5.xХимия;;01.07.2003;;; */
    {"0106", 9, "5.x\x95\xA8\xAC\xA8\xEF;;01.07.2003;;;", "6"},
};

struct dpRow { const char* nd; int ngroup; double pn; const char* sv; const char* pib; int y, m, d; const char* sex; const char* dclass; };
/* ND and NGroup repeat the Parent and Child of an nd.db row, such as "0105" and 1. A zero pn or
   year and a NULL text leave the field blank. */
static const struct dpRow kDpRows[] = {
    /* 1;ае 123456 | Яковенко Игор Петрович */
    {"0105", 1, 1234567890.0, "1;\xA0\xA5 123456",
     "\x9F\xAA\xAE\xA2\xA5\xAD\xAA\xAE \x88\xA3\xAE\xE0 \x8F\xA5\xE2\xE0\xAE\xA2\xA8\xE7", 1985, 4, 3, "1", "0"},
    /* 1;АБ | Адаменко Олена Иванивна */
    {"0105", 1, 0, "1;\x80\x81", "\x80\xA4\xA0\xAC\xA5\xAD\xAA\xAE \x8E\xAB\xA5\xAD\xA0 \x88\xA2\xA0\xAD\xA8\xA2\xAD\xA0", 0, 0, 0,
     "0", NULL},
    /* Бойко Ганна Иванивна */
    {"010601", 1, 0, NULL, "\x81\xAE\xA9\xAA\xAE \x83\xA0\xAD\xAD\xA0 \x88\xA2\xA0\xAD\xA8\xA2\xAD\xA0", 0, 0, 0, "0", NULL},
};

/* Returns an open table and, through size, the record length that the caller needs for its
   buffers. */
static pxdoc_t* create(const char* path, const struct field* def, int count, int* size) {
    pxdoc_t* doc = PX_new();
    pxfield_t* fields = (pxfield_t*)doc->malloc(doc, count * sizeof(pxfield_t), "fields");
    *size = 0;
    for (int i = 0; i < count; ++i) {
        fields[i].px_fname = strdup(def[i].name);
        fields[i].px_ftype = def[i].type;
        fields[i].px_flen = def[i].len;
        fields[i].px_fdc = 0;
        *size += def[i].len;
    }
    /* Ends the whole process with code 3, so callers need no check for a null document. */
    if (PX_create_file(doc, fields, count, path, pxfFileTypNonIndexDB) < 0) exit(3);
    PX_set_value(doc, "codepage", 866);
    return doc;
}

/* For NULL the bytes stay zero from calloc, which makes the field blank. */
static void alpha(pxdoc_t* doc, char* at, int len, const char* value) {
    if (value) PX_put_data_alpha(doc, at, len, (char*)value);
}

/* Exit codes: 2 for a wrong argument count, 3 when a table can't be created, 4 when a record can't
   be written, 0 on success. */
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char path[4096];
    int size = 0;

    snprintf(path, sizeof path, "%s/nd.db", argv[1]);
    pxdoc_t* doc = create(path, kNd, 5, &size);
    for (size_t r = 0; r < sizeof kNdRows / sizeof kNdRows[0]; ++r) {
        const struct ndRow* row = &kNdRows[r];
        char* data = calloc(1, (size_t)size);
        alpha(doc, data, 8, row->parent);
        PX_put_data_short(doc, data + 8, 2, (short)row->child);
        alpha(doc, data + 10, 255, row->name);
        /* 520 is 8 + 2 + 255 + 255: it steps over the untouched EName at 265. */
        alpha(doc, data + 520, 1, row->type);
        if (PX_put_record(doc, data) < 0) return 4;
        free(data);
    }
    PX_close(doc);
    PX_delete(doc);

    snprintf(path, sizeof path, "%s/dp.db", argv[1]);
    /* create sets size anew, from 521 to 144, before the next buffers are allocated. */
    doc = create(path, kDp, 8, &size);
    for (size_t r = 0; r < sizeof kDpRows / sizeof kDpRows[0]; ++r) {
        const struct dpRow* row = &kDpRows[r];
        char* data = calloc(1, (size_t)size);
        alpha(doc, data, 8, row->nd);
        PX_put_data_short(doc, data + 8, 2, (short)row->ngroup);
        if (row->pn != 0) PX_put_data_double(doc, data + 10, 8, row->pn);
        alpha(doc, data + 18, 20, row->sv);
        alpha(doc, data + 38, 100, row->pib);
        /* Turns the serial day number into days counted from 1 January of year 1 as day 1: 3 April
           1985 is 2446159, less 1721425 gives 724734. */
        if (row->y) PX_put_data_long(doc, data + 138, 4, (int)(PX_GregorianToSdn(row->y, row->m, row->d) - 1721425));
        alpha(doc, data + 142, 1, row->sex);
        alpha(doc, data + 143, 1, row->dclass);
        if (PX_put_record(doc, data) < 0) return 4;
        free(data);
    }
    PX_close(doc);
    PX_delete(doc);
    return 0;
}
