# Reads a --tsv table with R's read.delim and prints its rows for table_check.py, one line per
# row after a line of the columns' classes, each value as !NA, s<hex of the string's bytes>,
# n<number> or l<logical>, TAB-separated.
# Usage: Rscript table_rows.R TABLE defaults|exact
args <- commandArgs(trailingOnly = TRUE)
t <- if (args[2] == "exact") read.delim(args[1], na.strings = character(0)) else read.delim(args[1])
cat(paste(vapply(t, function(column) class(column)[1], ""), collapse = "\t"), "\n", sep = "")
encode <- function(v) {
    if (is.na(v) && !is.nan(v)) return("!NA")
    if (is.character(v)) return(paste0("s", paste(as.character(charToRaw(v)), collapse = "")))
    if (is.logical(v)) return(paste0("l", v))
    paste0("n", sprintf("%.17g", v))
}
for (i in seq_len(nrow(t))) {
    cat(paste(vapply(seq_len(ncol(t)), function(j) encode(t[[j]][i]), ""), collapse = "\t"), "\n", sep = "")
}
