# The shared cases against the native briskel, and briskel-explain held to it.
briskel_cases(end_to_end_native run_native.py --binary $<TARGET_FILE:briskel>
              --explain $<TARGET_FILE:briskel-explain>)
briskel_explain_agrees(explain_agrees_native native $<TARGET_FILE:briskel>
                       $<TARGET_FILE:briskel-explain>)
