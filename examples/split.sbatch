#!/bin/bash
# A Slurm job array that cuts a tree in three shares, one array task each, on any nodes that
# see the same folders. Submit it from the folder that holds regions.csv, scans/ and cuts/:
#   sbatch split.sbatch
# A task that failed or was cancelled runs again on its own and, with --resume, goes on where
# it stopped (each task notes what it cut in cuts/.orvandel-resume-K-of-3):
#   sbatch --array=2 split.sbatch
# For N shares, write N in both places (--array=1-N and auto/N).
#SBATCH --job-name=orvandel-split
#SBATCH --array=1-3
#SBATCH --cpus-per-task=1
#SBATCH --output=split-%a.log
# exec: the program is the task itself, so a cancel's signals reach it and not only the shell.
exec orvandel-split run regions.csv scans cuts --subfolders --mirror \
  --jobs "$SLURM_CPUS_PER_TASK" --shard auto/3 --resume "$@"
