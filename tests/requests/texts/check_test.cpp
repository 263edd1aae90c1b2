int dummy_check;
