9 round9: ns per record, median (median ratio to hand_buffer [lowest-highest])
